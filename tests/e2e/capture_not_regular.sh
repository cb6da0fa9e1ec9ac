#!/usr/bin/env bash
# portwatch's capture file when "ghc" is not a regular file, on the road
# through the program: "ghc" a link to COM1 itself, the device the program
# holds open. "Open File" answers at once with the open error box, twice, and
# not a byte reaches the device; the program stays responsive, "Open File"
# works once "ghc" is a plain name again, and Quit ends the program with
# status 0. FIFOs, devices, sockets and the other links in its place are
# cases of control/tests/capture_log_posix_test.cpp, a folder one of
# capture_log_test.cpp.
source "$(dirname "$0")/lib.sh"
begin_e2e

# Answers the open error box of the program, which must come within $1 s.
answer_open_error() {
  local box
  box=$(wait_window_of "$PROGRAM_PID" Information "$1") || fail "$CASE: no open error box"
  press_enter "$box"
  wait_for 30 no_box_shown || fail "$CASE: the box did not close on Enter"
}

begin_case link-to-com1
# Not armed, so the device gives up at its first prompt; any byte from the
# tool before that counts as unexpected.
start_sim --scenario normal --answer-timeout 3000 --out "$WORK/received.hex"
start_namespace
ln -s /dev/ttyS0 "$WORK/ghc"
launch_program portwatch
window=$(main_window portwatch)

click_button "$window" portwatch "Open File"
answer_open_error 5
# Still enabled, and still answering at once.
click_button "$window" portwatch "Open File"
answer_open_error 5
reset_device
wait_sim_exit 30
[ "$(summary_field result)" = no-answer ] || fail "$CASE: loadersim: $(tail -n 1 "$WORK/sim.out")"
[ "$(summary_field unexpected)" = 0 ] || fail "$CASE: the device got bytes: $(tail -n 1 "$WORK/sim.out")"
[ ! -f "$WORK/ghc" ] || fail "$CASE: ghc became a regular file"

rm "$WORK/ghc"
click_button "$window" portwatch "Open File"
wait_for 30 test -f "$WORK/ghc" || fail "$CASE: Open File did nothing once ghc was gone"
sleep 0.5
[ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a box came up for a plain ghc"
click_button "$window" portwatch Quit
expect_quit_ends "$PROGRAM_PID" "the program"
echo "ok: $CASE: the open error box at once, nothing written, then Open File worked"
