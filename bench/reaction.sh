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
image=$(image_of "$program")
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
read -ra sim_end <<<"$(sim_end_options "$program")"
start_sim "${sim_args[@]}" "${sim_end[@]}"
start_xvfb
start_namespace
launch_program "$program"
window=$(main_window "$program")
start_then_reset "$window" "$program"
wait_sim_exit $((prompts / 5 + 60))
expect_sim_ok
record "reaction.$program.count" "$(summary_field reactions)"
record "reaction.$program.median_ms" "$(summary_field median_ms)"
record "reaction.$program.max_ms" "$(summary_field max_ms)"
