#!/usr/bin/env bash
# The device stops reading in the middle of the image: the transfer error
# box, the dialogue stays armed, and the loader's next prompt gets the whole
# image again from its start; or, once the device is reset, its new boot
# does.
source "$(dirname "$0")/lib.sh"
begin_e2e

for program in portwatch imageloader; do
  begin_case "$program"
  image=$(image_of "$program")
  cp "$E2E_DIR/fixtures/large.hex" "$WORK/$image"
  read -ra sim_end <<<"$(sim_end_options "$program")"
  start_sim --scenario stall --stall-ms 3000 "${sim_end[@]}" --out "$WORK/received.hex"
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  start_then_reset "$window" "$program"

  # First the error box, then (maybe while it still shows) the completion box.
  boxes=0
  while kill -0 "$SIM_PID" 2>/dev/null && [ $boxes -lt 4 ]; do
    if [ -n "$(find_window_of "$PROGRAM_PID" Information)" ]; then
      answer_box "transfer outcome" 5
      boxes=$((boxes + 1))
    fi
    sleep 0.2
  done
  wait_sim_exit 60
  expect_sim_ok
  grep -q 'retransfers=1' "$WORK/sim.out" ||
    fail "$CASE: the image was not sent again: $(tail -n 1 "$WORK/sim.out")"
  [ $boxes -ge 2 ] || fail "$CASE: expected an error box and a completion box, saw $boxes"
  records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
  cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "$CASE: the second image is not the whole file"
  kill -0 "$PROGRAM_PID" || fail "$CASE: the program did not survive the stall"
  echo "ok: $CASE: $(tail -n 1 "$WORK/sim.out")"
done

# The device stops reading in the middle of the image and is then reset, at
# the serial line's rate: after the error box the new boot runs its whole
# road ("L" at its "OKAY", the image at its "Now") and gets the whole image.
for program in portwatch imageloader; do
  begin_case "$program-reset"
  image=$(image_of "$program")
  # 900 lines and the end record: some 37 KB on the wire, more than a pty holds.
  sed -n '1,900p;$p' "$E2E_DIR/fixtures/large.hex" >"$WORK/$image"
  read -ra sim_end <<<"$(sim_end_options "$program")"
  start_sim --line-rate --scenario stall-reset --cycles 2 --stall-ms 3000 "${sim_end[@]}" \
    --out "$WORK/received.hex"
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  start_then_reset "$window" "$program"
  answer_box "Transfer Error" 30
  reset_device
  answer_box "Transfer Compelete" 60
  wait_sim_exit 60
  expect_sim_ok
  grep -q 'retransfers=1' "$WORK/sim.out" ||
    fail "$CASE: the first boot was not cut: $(tail -n 1 "$WORK/sim.out")"
  records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
  cmp "$WORK/expected.hex" "$WORK/received.hex.2" ||
    fail "$CASE: the new boot did not get the whole image"
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: $(tail -n 1 "$WORK/sim.out")"
done
