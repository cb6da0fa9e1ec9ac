#!/usr/bin/env bash
# One transfer of IMAGE, from the download prompt to the last byte loadersim
# read, by PROGRAM (portwatch or imageloader) or by the bare one-byte write
# loop playing PROGRAM's part ("bare"). Records the wire bytes, the time, the
# sender's CPU time, and whether the device got exactly the image.
#
#   transfer.sh portwatch|imageloader tool|bare IMAGE TAG
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
program=$1 sender=$2 image=$3 tag=$4

sim_args=(--scenario normal --erase "$(erase_byte_of "$program")" --out "$WORK/received.hex"
  --answer-timeout 60000)
cp "$image" "$WORK/$(image_of "$program")"
read -ra sim_end <<<"$(sim_end_options "$program")"
records_sent "$image" "$program" >"$WORK/expected.hex"
start_sim "${sim_args[@]}" "${sim_end[@]}"

if [ "$sender" = bare ]; then
  bare_args=(--port "$SIM_TTY" --image "$image" --erase "$(erase_byte_of "$program")")
  [ "$program" = imageloader ] && bare_args+=(--line-paced)
  "$BIN_DIR/bench_bare_sender" "${bare_args[@]}" >"$WORK/bare.out" 2>"$WORK/bare.err" &
  bare_pid=$!
  PIDS+=("$bare_pid")
  sleep 0.3
  reset_device
  wait "$bare_pid" || fail "the bare sender failed: $(cat "$WORK/bare.out" "$WORK/bare.err")"
  cpu=$(sed -n 's/.* cpu_ms=\([0-9.]*\).*/\1/p' "$WORK/bare.out")
else
  start_xvfb
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  press_start "$window" "$program"
  before=$(cpu_ms "$PROGRAM_PID")
  reset_device
  # From the reset to the completion box: the dialogue, the file checks, the
  # transfer and the box itself.
  wait_window_of "$PROGRAM_PID" Information 300 >/dev/null
  after=$(cpu_ms "$PROGRAM_PID")
  cpu=$((after - before))
  answer_box "Transfer Compelete" 10
fi

wait_sim_exit 60
expect_sim_ok
if cmp -s "$WORK/expected.hex" "$WORK/received.hex"; then same=1; else same=0; fi
record "transfer.$tag.wire_bytes" "$(summary_field wire_bytes)"
record "transfer.$tag.ms" "$(summary_field transfer_ms)"
record "transfer.$tag.stream_ms" "$(summary_field stream_ms)"
record "transfer.$tag.cpu_ms" "$cpu"
record "transfer.$tag.image_equal" "$same"
