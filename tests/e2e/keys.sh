#!/usr/bin/env bash
# Keys as on a Windows form, with real X input under a window manager: at
# launch portwatch's Start has the focus and Return presses it; the console
# then has the keyboard and keeps it through the transfer, the box closes
# with Return, Tab goes round to Quit and the keypad's Enter presses it.
source "$(dirname "$0")/lib.sh"
begin_e2e
start_wm

program=portwatch
image=$(image_of "$program")
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
read -ra sim_end <<<"$(sim_end_options "$program")"
start_sim --scenario normal --erase "$(erase_byte_of "$program")" "${sim_end[@]}" \
  --out "$WORK/received.hex"
start_namespace
launch_program "$program"
window=$(main_window "$program")
xdotool windowactivate --sync "$window"

# Return on the focused Start arms the dialogue, as a click does (the
# harness's press_start gives the click the same time to land).
xdotool key Return
sleep 0.3
reset_device
answer_box "Transfer Compelete" 60
wait_sim_exit 30
expect_sim_ok
records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the device received another image"
echo "ok: Return pressed the focused Start, and the image went across"

# From the console Tab goes to Open File, Close File, Start, then Quit.
xdotool key Tab Tab Tab Tab
xdotool key KP_Enter
expect_quit_ends "$PROGRAM_PID" "the program"
[ ! -e "$WORK/ghc" ] || fail "a Tab too few or too many: Open File was pressed"
echo "ok: the keypad's Enter pressed the focused Quit"
