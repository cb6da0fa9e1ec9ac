#!/usr/bin/env bash
# Each program's whole road: "Start", reset, the prompts answered, the image
# sent, the completion box closed with Enter, and "Quit", which ends the
# program with status 0. imageloader flashes the logo from its second record
# through the end record (the header and what follows the end stay home);
# portwatch sends os.hex.tmp to its end.
source "$(dirname "$0")/lib.sh"
begin_e2e

for program in imageloader portwatch; do
  begin_case "$program"
  image=$(image_of "$program")
  cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
  read -ra sim_end <<<"$(sim_end_options "$program")"
  start_sim --scenario normal --erase "$(erase_byte_of "$program")" "${sim_end[@]}" \
    --out "$WORK/received.hex"
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  start_then_reset "$window" "$program"
  answer_box "Transfer Compelete" 60
  wait_sim_exit 30
  expect_sim_ok
  records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
  cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "$CASE: the device received another image"

  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: $(tail -n 1 "$WORK/sim.out")"
done
