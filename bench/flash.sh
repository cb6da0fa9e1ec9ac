#!/usr/bin/env bash
# korvel-flash on DEVICES simulated devices at once, every line at the line
# rate (57600 baud both ways), with --wait-complete, so that the run ends
# only when the last device has read its whole image and said so. Records
# the wall time from the resets to the program's end, the program's CPU time
# over its whole run (every thread), and how many devices got the image
# byte for byte.
#
#   flash.sh DEVICES IMAGE TAG
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$BENCH_DIR/../flash/tests/flash_lib.sh"
devices=$1 image=$2 tag=$3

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
  records_sent "$image" imageloader >"$WORK/expected.hex"
  wire_of "$image" imageloader >"$WORK/expected.wire"
  if [ "$DEVICE_STATUS" -eq 0 ] && cmp -s "$WORK/expected.hex" "$WORK/dev$i.hex" &&
    cmp -s "$WORK/expected.wire" "$WORK/dev$i.wire"; then
    exact=$((exact + 1))
  fi
done
read -r _ user system <"$WORK/time.txt"
record "flash.$tag.devices" "$devices"
record "flash.$tag.wall_ms" "$(((end_us - start_us) / 1000))"
record "flash.$tag.cpu_ms" "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", (u + s) * 1000 }')"
record "flash.$tag.wire_bytes" "$(stat -c %s "$WORK/expected.wire")"
record "flash.$tag.exact" "$exact"
