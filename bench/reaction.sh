#!/usr/bin/env bash
# Reaction time of the armed PROGRAM: loadersim prints "Erase started" PROMPTS
# times ("Erase failed" between), each waiting for the erase byte, at random
# moments of the tool's 50 ms poll, then the rest of the boot with a small
# image. loadersim times every prompt, from its CR leaving to the answer's
# first byte arriving. The tool shows "Can not erase!" at the fourth and keeps
# answering under the box; the boxes are left open, the program is ended.
#
#   reaction.sh portwatch|imageloader PROMPTS
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
program=$1 prompts=$2

sim_args=(--scenario normal --erase "$(erase_byte_of "$program")" --erase-prompts "$prompts"
  --think-ms 20 --think-jitter-ms 50 --out "$WORK/received.hex")
if [ "$program" = portwatch ]; then
  cp "$E2E_DIR/fixtures/os.hex.tmp" "$WORK/os.hex.tmp"
  sim_args+=(--until-quiet 1500)
else
  cp "$E2E_DIR/fixtures/logo.hex" "$WORK/logo.hex"
fi
start_sim "${sim_args[@]}"
start_xvfb
start_program "$program"
window=$(wait_window "$(title_of "$program")")
click_control "$window" "$([ "$program" = portwatch ] && echo 16 || echo 144)" 16 105 49 # Start
sleep 0.5
reset_device
wait_sim_exit $((prompts / 5 + 60))
[ "$SIM_STATUS" -eq 0 ] || fail "loadersim ended with $SIM_STATUS: $(tail -n 1 "$WORK/sim.out")"
record "reaction.$program.count" "$(sim_field reactions)"
record "reaction.$program.median_ms" "$(sim_field median_ms)"
record "reaction.$program.max_ms" "$(sim_field max_ms)"
