#!/usr/bin/env bash
# korvel-flash on DEVICES simulated devices at once, every line at the line
# rate (57600 baud both ways), with --wait-complete, so that the run ends
# only when the last device has read its whole image and said so. Records
# the wall time from the resets to the program's end, the program's CPU time
# over its whole run (every thread), and how many devices got the image
# byte for byte. DEVICES "bare" is the floor: the bench's bare one-byte
# write(2) loop in the program's place, on one device.
#
#   flash.sh DEVICES|bare IMAGE TAG
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$BENCH_DIR/../flash/tests/flash_lib.sh"
devices=$1 image=$2 tag=$3

# The image as imageloader sends it: what each device must have got.
records_sent "$image" imageloader >"$WORK/expected.hex"
wire_of "$image" imageloader >"$WORK/expected.wire"
got_image() {
  [ "$DEVICE_STATUS" -eq 0 ] && cmp -s "$WORK/expected.hex" "$WORK/$1.hex" &&
    cmp -s "$WORK/expected.wire" "$WORK/$1.wire"
}

if [ "$devices" = bare ]; then
  start_device dev1 --erase X --line-rate --answer-timeout 60000
  "$BIN_DIR/bench_bare_sender" --port "${DEVICE_TTY[dev1]}" --image "$image" --erase X \
    --line-paced >"$WORK/bare.out" 2>"$WORK/bare.err" &
  bare_pid=$!
  PIDS+=("$bare_pid")
  sleep 0.3
  start_us=$(now_us)
  reset_named dev1
  wait "$bare_pid" || fail "the bare sender failed: $(cat "$WORK/bare.out" "$WORK/bare.err")"
  end_us=$(now_us)
  wait_device dev1 60
  record "flash.$tag.devices" 1
  record "flash.$tag.wall_ms" "$(((end_us - start_us) / 1000))"
  record "flash.$tag.cpu_ms" "$(sed -n 's/.* cpu_ms=\([0-9.]*\).*/\1/p' "$WORK/bare.out")"
  record "flash.$tag.exact" "$(got_image dev1 && echo 1 || echo 0)"
  exit 0
fi

ports=()
for ((i = 1; i <= devices; i++)); do
  start_device "dev$i" --erase X --line-rate --answer-timeout 60000
  ports+=(--port "${DEVICE_TTY[dev$i]}")
done
# time(1) of bash, in a shell of its own whose only child is korvel-flash:
# real, user and system seconds of that one process.
(
  for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
  cd "$WORK"
  TIMEFORMAT='%R %U %S'
  time "$BIN_DIR/korvel-flash" "${ports[@]}" --wait-complete --timeout 120 "$image" \
    >"$WORK/flash.out" 2>"$WORK/flash.err"
) 2>"$WORK/time.txt" &
FLASH_PID=$!
PIDS+=("$FLASH_PID")
wait_ports_open "$devices"
start_us=$(now_us)
for ((i = 1; i <= devices; i++)); do reset_named "dev$i"; done
wait_flash 600
end_us=$(now_us)
expect_flash_status 0

exact=0
for ((i = 1; i <= devices; i++)); do
  wait_device "dev$i" 60
  if got_image "dev$i"; then exact=$((exact + 1)); fi
done
read -r _ user system <"$WORK/time.txt"
record "flash.$tag.devices" "$devices"
record "flash.$tag.wall_ms" "$(((end_us - start_us) / 1000))"
record "flash.$tag.cpu_ms" "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", (u + s) * 1000 }')"
record "flash.$tag.exact" "$exact"
