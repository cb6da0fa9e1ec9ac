#!/usr/bin/env bash
# What Orca, Debian's screen reader, speaks of imageloader's road, from its
# debug log of speech in a D-Bus session of the test's own under openbox: the
# main window as a frame by its caption, the status texts as the dialogue
# goes on although the focus stays in the console, and the completion box
# as an alert with its text. Orca drops what shows outside the focus while
# more than 50 events wait for it (a flood), as the progress bar's steps make
# one on a busy machine: the image is kept under 200 lines, which never step
# the bar, and the loader thinks a second after each answer, so that each
# text is spoken before the next comes. "Download start", the last before
# the transfer's console lines, is told when heard, not required.
source "$(dirname "$0")/lib.sh"
in_a11y_session "$@"
begin_e2e orca
start_wm
enable_screen_reader
# Orca's settings go to a home of the test's own; with no synthesizer and no
# braille display to wait for, its debug log says what it would have said.
# The log goes through a pipe, which Orca fills in blocks of its lines as
# events come; its last lines come out as it ends.
speech="$WORK/orca.debug"
mkfifo "$WORK/orca.pipe"
cat "$WORK/orca.pipe" >"$speech" &
PIDS+=($!)
HOME=$WORK orca --replace --disable speech --disable braille --debug-file="$WORK/orca.pipe" \
  >"$WORK/orca.out" 2>&1 &
orca_pid=$!
PIDS+=("$orca_pid")
spoken() { grep -q "SPEECH OUTPUT: '$1" "$speech"; }
# Up once it listens for windows and for what shows.
orca_listens() { "${ATSPI[@]}" listeners | grep -qi 'StateChanged:Showing'; }
wait_for 30 orca_listens || fail "Orca did not start: $(tail -n 5 "$WORK/orca.out")"

program=imageloader
image=$(image_of "$program")
# An image of fewer than 200 lines, whose transfer never steps the progress
# bar: no flood of its changes for Orca to drop the box's showing in.
{ head -n 60 "$E2E_DIR/fixtures/$image" && grep -m 1 '^S9' "$E2E_DIR/fixtures/$image"; } >"$WORK/$image"
start_sim --scenario normal --erase "$(erase_byte_of "$program")" --think-ms 1000 \
  --out "$WORK/received.hex"
start_namespace
launch_program "$program"
window=$(main_window "$program")
caption=$(caption_of "$program")
start_then_reset "$window" "$program"
box=$(wait_window_of "$PROGRAM_PID" Information 60)
# Orca is ended once it has spoken the box: it takes the keys a Qt program
# reads while it runs, and here answers their release late.
wait_for 30 spoken "Transfer Compelete" ||
  fail "Orca did not speak the box: $(grep 'SPEECH OUTPUT' "$speech" | tail -n 12)"
end_processes "$orca_pid"
press_enter "$box"
wait_sim_exit 30
expect_sim_ok
click_button "$window" "$program" Quit
expect_quit_ends "$PROGRAM_PID" "the program"

grep 'SPEECH OUTPUT' "$speech" | sed "s/.*SPEECH OUTPUT: /Orca said: /; s/{'established'.*//"
# In the order spoken: the window, then the status texts, then the box.
/usr/bin/python3 - "$speech" "$caption frame" "Send 0x20" "Erase start !" \
  "alert Information" "Transfer Compelete" <<'PY' || fail "Orca did not speak each of them in turn"
import re, sys
said = re.findall(r"SPEECH OUTPUT: '(.*?)'", open(sys.argv[1]).read())
at = 0
for wanted in sys.argv[2:]:
    while at < len(said) and not said[at].startswith(wanted):
        at += 1
    if at == len(said):
        print("FAIL: Orca did not speak '%s' after the texts before it" % wanted, file=sys.stderr)
        sys.exit(1)
    at += 1
PY
if spoken "Download start"; then
  echo "ok: Orca spoke \"Download start\" too"
else
  echo "note: Orca dropped \"Download start\""
fi
echo "ok: Orca spoke the frame, the status texts and the box"
