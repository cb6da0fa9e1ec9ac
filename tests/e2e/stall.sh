#!/usr/bin/env bash
# The device stops reading in the middle of the image: the transfer error
# box, the dialogue stays armed, and the loader's next prompt gets the whole
# image again from its start.
source "$(dirname "$0")/lib.sh"
require_root

cp "$E2E_DIR/fixtures/large.hex" "$WORK/os.hex.tmp"
start_xvfb
start_sim --scenario stall --stall-ms 3000 --until-quiet 1500 --out "$WORK/received.hex"
start_program portwatch
window=$(wait_window "Monitoring(for Korvel)")
click_control "$window" 16 16 105 49 # Start
sleep 0.3
reset_device

# First the error box, then (maybe while it still shows) the completion box.
boxes=0
while kill -0 "$SIM_PID" 2>/dev/null && [ $boxes -lt 4 ]; do
  if [ -n "$(find_window Information)" ]; then
    answer_box "transfer outcome" 5
    boxes=$((boxes + 1))
  fi
  sleep 0.2
done
wait_sim_exit 60
[ "$SIM_STATUS" -eq 0 ] || fail "loadersim ended with $SIM_STATUS: $(tail -n 1 "$WORK/sim.out")"
grep -q 'retransfers=1' "$WORK/sim.out" || fail "the image was not sent again: $(tail -n 1 "$WORK/sim.out")"
[ $boxes -ge 2 ] || fail "expected an error box and a completion box, saw $boxes"
records_of "$WORK/os.hex.tmp" >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the second image is not the whole file"
kill -0 "$PROGRAM_PID" || fail "the program did not survive the stall"
echo "ok: $(tail -n 1 "$WORK/sim.out")"
