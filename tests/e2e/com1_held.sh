#!/usr/bin/env bash
# COM1 held by another program: a second portwatch in the same namespace (the
# same /dev/ttyS0 and /var/lock) cannot connect. It neither reads nor sends:
# what is typed into it and its "Start" reach nothing, while the first one
# runs the whole road with the device and the image arrives exactly.
source "$(dirname "$0")/lib.sh"
require_root

image=$(image_of portwatch)
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
start_xvfb
# A second boot that never comes keeps the line up after the road.
start_sim --scenario normal --erase "$(erase_byte_of portwatch)" --until-quiet 1500 --cycles 2 \
  --out "$WORK/received.hex" --wire-log "$WORK/wire.bin"
start_namespace
caption=$(caption_of portwatch)

launch_program portwatch "$WORK" "" first
first=$PROGRAM_PID
first_window=$(wait_window_of "$first" "$caption")
wait_for 30 holds_com1 "$first" || fail "the first program did not open COM1"
com1_locked || fail "the first program holds COM1 without its lock file"

launch_program portwatch "$WORK" "" second
second=$PROGRAM_PID
second_window=$(wait_window_of "$second" "$caption")
# Side by side as far as the screen allows, the first's buttons uncovered.
xdotool windowmove "$first_window" 0 0 windowmove "$second_window" 374 271
xdotool windowraise "$second_window"
sleep 0.5
! holds_com1 "$second" || fail "the second program opened COM1 too"
[ "$(in_namespace cat /var/lock/LCK..ttyS0)" = "$(printf '%10d' "$first")" ] ||
  fail "the lock file no longer names the first program in the FHS form"

click_console "$second_window" # the second's console
xdotool type --delay 20 "typed into the second"
xdotool key Return
click_button "$second_window" portwatch Start
took_input "$second_window"

xdotool windowraise "$first_window"
start_then_reset "$first_window" portwatch
box=$(wait_window_of "$first" Information 60)
press_enter "$box"
wait_for 30 test -e "$WORK/received.hex.1" || fail "the device did not finish its boot"
[ -z "$(find_window_of "$second" Information)" ] || fail "the second program showed a box"

xdotool windowraise "$second_window"
click_button "$second_window" portwatch Quit
expect_quit_ends "$second" "the second program"
com1_locked || fail "the second program's Quit removed the first's lock file"
holds_com1 "$first" || fail "the first program lost COM1"

exec {sim_ctl}>&-
wait_sim_exit 10
grep -q 'cycles=1 .*result=no-reset' "$WORK/sim.out" ||
  fail "the boot did not go well: $(tail -n 1 "$WORK/sim.out")"
[ "$(summary_field unexpected)" = 0 ] || fail "the device saw unexpected bytes"
! grep -q "before the reset" "$WORK/sim.err" || fail "bytes reached the device before its reset"
records_sent "$WORK/$image" portwatch >"$WORK/expected.hex"
cmp -s "$WORK/expected.hex" "$WORK/received.hex.1" || fail "the device received another image"
wire_of "$WORK/$image" portwatch | cmp -s - "$WORK/wire.bin" ||
  fail "the image bytes on the wire differ from the file's"

xdotool windowraise "$first_window"
click_button "$first_window" portwatch Quit
expect_quit_ends "$first" "the first program"
! com1_locked || fail "the lock file outlived the program that held COM1"
echo "ok: the second program stayed off the line; $(tail -n 1 "$WORK/sim.out")"
