#!/usr/bin/env bash
# portwatch's whole road: "Start", reset, the prompts answered, os.hex.tmp
# sent to its end, the completion box closed with Enter, "Quit".
source "$(dirname "$0")/lib.sh"
require_root

cp "$E2E_DIR/fixtures/os.hex.tmp" "$WORK/os.hex.tmp"
start_xvfb
start_sim --scenario normal --erase E --until-quiet 1500 --out "$WORK/received.hex"
start_program portwatch

window=$(wait_window "Monitoring(for Korvel)")
click_control "$window" 16 16 105 49 # Start
sleep 0.3
reset_device
answer_box "Transfer Compelete" 60
wait_sim_exit 30
[ "$SIM_STATUS" -eq 0 ] || fail "loadersim ended with $SIM_STATUS: $(tail -n 1 "$WORK/sim.out")"
records_of "$WORK/os.hex.tmp" >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the device received another image"

click_control "$window" 136 16 105 49 # Quit
wait_for 10 bash -c '! kill -0 "$1"' _ "$PROGRAM_PID" || fail "Quit did not end the program"
echo "ok: $(tail -n 1 "$WORK/sim.out")"
