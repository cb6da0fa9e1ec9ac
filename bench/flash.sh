#!/usr/bin/env bash
# DEVICES simulated devices at once, every line at the line rate (57600 baud
# both ways), flashed either by korvel-flash with --wait-complete (SIDE
# "tool") or by the bench's bare one-byte write(2) loop, one process per
# device (SIDE "bare"), the floor for the same work on the same kind and
# number of ptys. The run ends only when the last device has read its whole
# image and said so. Records the wall time from the resets to the end, the
# CPU time (korvel-flash: its whole run, every thread; the bare loop: the sum
# over its processes) and how many devices got the image byte for byte.
#
#   flash.sh bare|tool DEVICES IMAGE TAG
set -euo pipefail
# The ports' lock files go to a /var/lock of this run's own: a lock that a
# killed program elsewhere left names a PID the system soon gives to another
# process, and a device whose pty gets that number would seem held by it.
if [ -z "${KORVEL_FLASH_BENCH_LOCKS:-}" ]; then
  KORVEL_FLASH_BENCH_LOCKS=1 exec "$(dirname "$0")/../tests/support/own_lock_folder.sh" \
    bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$BENCH_DIR/../flash/tests/flash_lib.sh"
side=$1 devices=$2 image=$3 tag=$4
case $side in bare | tool) ;; *) fail "flash.sh: the side is bare or tool, not $side" ;; esac
[[ $devices =~ ^[1-9][0-9]*$ ]] || fail "flash.sh: $devices is no number of devices"

# Each device takes a pty pair and a loadersim; korvel-flash holds a few
# descriptors per port (the port, its thread's event loop, the lock file
# while it is taken). Checked before the first device starts, so that a
# short limit is told as such and not as a device that failed.
ptys_free=$(($(cat /proc/sys/kernel/pty/max) - $(cat /proc/sys/kernel/pty/nr)))
[ "$ptys_free" -ge $((devices + 16)) ] ||
  fail "only $ptys_free ptys are free (/proc/sys/kernel/pty/max), $devices devices need $((devices + 16))"
fds_needed=$((8 * devices + 64))
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt "$fds_needed" ]; then
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
  [ "$(ulimit -n)" = unlimited ] || [ "$(ulimit -n)" -ge "$fds_needed" ] ||
    fail "$devices devices need $fds_needed descriptors; ulimit -n allows $(ulimit -n) (hard $(ulimit -Hn))"
fi

# The image as imageloader sends it: what each device must have got.
records_sent "$image" imageloader >"$WORK/expected.hex"
wire_of "$image" imageloader >"$WORK/expected.wire"
got_image() {
  [ "$DEVICE_STATUS" -eq 0 ] && cmp -s "$WORK/expected.hex" "$WORK/$1.hex" &&
    cmp -s "$WORK/expected.wire" "$WORK/$1.wire"
}

for ((i = 1; i <= devices; i++)); do
  start_device "dev$i" --erase X --line-rate --answer-timeout 60000
done

# All ports open before any device is reset: a device that boots before its
# port opens prints to no one.
bare_open() {
  local i
  for ((i = 1; i <= devices; i++)); do grep -q '^bare_sender: open' "$WORK/bare$i.out" || return 1; done
}

if [ "$side" = bare ]; then
  bare_pids=()
  for ((i = 1; i <= devices; i++)); do
    (
      for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
      exec "$BIN_DIR/bench_bare_sender" --port "${DEVICE_TTY[dev$i]}" --image "$image" --erase X \
        --line-paced
    ) >"$WORK/bare$i.out" 2>"$WORK/bare$i.err" &
    bare_pids+=($!)
    PIDS+=($!)
  done
  wait_for 30 bare_open || fail "the bare senders did not all open their ports"
  start_us=$(now_us)
  for ((i = 1; i <= devices; i++)); do reset_named "dev$i"; done
  for ((i = 1; i <= devices; i++)); do
    wait "${bare_pids[i - 1]}" ||
      fail "bare sender $i failed: $(cat "$WORK/bare$i.out" "$WORK/bare$i.err")"
  done
  end_us=$(now_us)
  cpu_ms=$(cat "$WORK"/bare*.out | sed -n 's/.* cpu_ms=\([0-9.]*\).*/\1/p' |
    awk '{ s += $1 } END { printf "%.0f", s }')
else
  ports=()
  for ((i = 1; i <= devices; i++)); do ports+=(--port "${DEVICE_TTY[dev$i]}"); done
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
  read -r _ user system <"$WORK/time.txt"
  cpu_ms=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", (u + s) * 1000 }')
fi

exact=0
for ((i = 1; i <= devices; i++)); do
  wait_device "dev$i" 60
  if got_image "dev$i"; then exact=$((exact + 1)); fi
done
record "flash.$tag.devices" "$devices"
record "flash.$tag.wall_ms" "$(((end_us - start_us) / 1000))"
record "flash.$tag.cpu_ms" "$cpu_ms"
record "flash.$tag.exact" "$exact"
record "flash.$tag.load" "$(cut -d' ' -f1 /proc/loadavg)"
