#!/usr/bin/env bash
# imageloader's whole road: "Start", reset, the prompts answered, the logo
# image flashed, the completion box closed with Enter, "Quit".
source "$(dirname "$0")/lib.sh"
require_root

cp "$E2E_DIR/fixtures/logo.hex" "$WORK/logo.hex"
start_xvfb
start_sim --scenario normal --erase X --out "$WORK/received.hex"
start_program imageloader

window=$(wait_window "Monitoring: logo.hex")
click_control "$window" 144 16 105 49 # Start
sleep 0.3
reset_device
answer_box "Transfer Compelete" 60
wait_sim_exit 30
[ "$SIM_STATUS" -eq 0 ] || fail "loadersim ended with $SIM_STATUS: $(tail -n 1 "$WORK/sim.out")"

# Lines 2 up to the S9 record: the header and what follows the end stay home.
records_of "$WORK/logo.hex" | sed -n '2,302p' >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the device received another image"

click_control "$window" 272 16 105 49 # Quit
wait_for 10 bash -c '! kill -0 "$1"' _ "$PROGRAM_PID" || fail "Quit did not end the program"
echo "ok: $(tail -n 1 "$WORK/sim.out")"
