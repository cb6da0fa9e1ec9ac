#!/usr/bin/env bash
# The device vanishes in the middle of the image: the error box, no crash, no
# core spinning, and the window still answers the operator.
source "$(dirname "$0")/lib.sh"
require_root

cp "$E2E_DIR/fixtures/large.hex" "$WORK/os.hex.tmp"
start_xvfb
start_sim --scenario vanish --until-quiet 1500 --out "$WORK/received.hex"
start_program portwatch
window=$(wait_window "Monitoring(for Korvel)")
click_control "$window" 16 16 105 49 # Start
sleep 0.3
reset_device
wait_sim_exit 60
[ "$SIM_STATUS" -eq 3 ] || fail "loadersim did not vanish: $(tail -n 1 "$WORK/sim.out")"

wait_window Information 10 >/dev/null
before=$(cpu_seconds "$PROGRAM_PID")
sleep 3
after=$(cpu_seconds "$PROGRAM_PID")
awk -v b="$before" -v a="$after" 'BEGIN { exit !((a - b) < 0.3) }' ||
  fail "the program spun a core with the box open: $before s -> $after s of CPU in 3 s"
answer_box "Transfer Error" 5

before=$(cpu_seconds "$PROGRAM_PID")
sleep 3
after=$(cpu_seconds "$PROGRAM_PID")
awk -v b="$before" -v a="$after" 'BEGIN { exit !((a - b) < 0.3) }' ||
  fail "the program spun a core after the device vanished: $before s -> $after s of CPU in 3 s"

# Still answering: "Open File" creates the capture file.
click_control "$window" 304 16 97 49 # Open File
wait_for 10 test -e "$WORK/ghc" || fail "the window no longer answers"
kill -0 "$PROGRAM_PID" || fail "the program did not survive"
echo "ok: CPU ${before}s -> ${after}s over 3 s after the device vanished"
