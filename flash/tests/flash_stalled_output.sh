#!/usr/bin/env bash
# Four devices flashed while standard output is a pipe that nobody reads, for
# 15 s and until every device is done: each device gets the image byte for
# byte in the meantime and the status is 0. What the pipe and the writer's
# queue could not hold is dropped and counted: the lines that arrived and the
# count reported add up to the lines of the same run on an output that keeps
# up, and each port's summary says how many of its lines were not written.
source "$(dirname "$0")/flash_lib.sh"

image="$FIXTURES/logo.hex"
devices=(dev1 dev2 dev3 dev4)
# Each device first prints a flood of one-character lines: some 200,000 lines
# in all, over 10 MB of output, far more than a pipe and the writer's queue
# hold. Each answer is followed by a purge; the pause before the next line
# is long enough for a loaded machine to have purged.
device_args=(--erase X --think-ms 150 --scenario flood --flood-bytes 150000 --flood-line 1)
flash_args=(--wait-complete --timeout 60)
stall_seconds=15
# The reader of the stalled run waits for this file. However the test ends,
# the reader is let in first, so that korvel-flash can end too.
reader_gate="$WORK_ROOT/read-now"
trap 'touch "$reader_gate"; cleanup' EXIT

lines_of() { wc -l <"$1"; }

# True while korvel-flash has the node of every device open.
holds_every_port() {
  local name node fd held
  for name in "${devices[@]}"; do
    node=$(readlink -f "${DEVICE_TTY[$name]}")
    held=
    for fd in /proc/"$FLASH_PID"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$node" ] && held=1 && break
    done
    [ -n "$held" ] || return 1
  done
}

start_devices() {
  local name
  ports=()
  for name in "${devices[@]}"; do
    start_device "$name" "${device_args[@]}"
    ports+=(--port "${DEVICE_TTY[$name]}")
  done
}

# Every device took the whole image and said so.
expect_devices_flashed() {
  local name
  for name in "${devices[@]}"; do
    wait_device "$name" 120
    [ "$DEVICE_STATUS" -eq 0 ] || fail "$CASE: $name: $(device_summary "$name")"
    expect_image_exact "$name" "$image"
  done
}

# The count on stderr of the lines that were not written; 0 when none.
reported_drops() {
  sed -nE 's/^korvel-flash: ([0-9]+) output lines were not written: the output did not keep up$/\1/p' \
    "$1" | grep . || echo 0
}

# The run with an output that keeps up: how many lines it makes.
begin_case keeps-up
start_devices
start_flash "${ports[@]}" "${flash_args[@]}" "$image"
wait_ports_open 4
for name in "${devices[@]}"; do reset_named "$name"; done
wait_flash 120
expect_flash_status 0
expect_devices_flashed
baseline_drops=$(reported_drops "$WORK/flash.err")
baseline=$(($(lines_of "$WORK/flash.out") + $(lines_of "$WORK/flash.err") + baseline_drops))
[ "$baseline_drops" -eq 0 ] || baseline=$((baseline - 1))
echo "ok: $CASE: $baseline lines, $baseline_drops of them dropped"

begin_case stalled
start_devices
started=$SECONDS
(
  for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
  cd "$WORK" && exec "$BIN_DIR/korvel-flash" "${ports[@]}" "${flash_args[@]}" "$image"
) 2>"$WORK/stalled.err" > >(
  for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
  # The reader comes only after the stall and once the devices are done.
  sleep "$stall_seconds"
  while [ ! -e "$reader_gate" ]; do sleep 0.1; done
  cat >"$WORK/stalled.out"
  touch "$WORK/read"
) &
FLASH_PID=$!
PIDS+=("$FLASH_PID")
# Its stdout says nothing yet: the ports are known open by its descriptors.
wait_for 10 holds_every_port || fail "$CASE: korvel-flash did not open its 4 ports"
for name in "${devices[@]}"; do reset_named "$name"; done
expect_devices_flashed
devices_done=$((SECONDS - started))
kill -0 "$FLASH_PID" || fail "$CASE: korvel-flash ended before its output was read"
peak_kb=$(memory_kb "$FLASH_PID" VmHWM)
touch "$reader_gate"
wait_flash 120
expect_flash_status 0
wait_for 30 test -e "$WORK/read" || fail "$CASE: the reader did not finish"
run_seconds=$((SECONDS - started))

dropped=$(reported_drops "$WORK/stalled.err")
[ "$dropped" -gt 0 ] || fail "$CASE: nothing was dropped: the output did not stall"
arrived=$(($(lines_of "$WORK/stalled.out") + $(lines_of "$WORK/stalled.err") - 1))
[ $((arrived + dropped)) -eq "$baseline" ] ||
  fail "$CASE: $arrived lines arrived and $dropped were reported dropped, not $baseline in all"

# Each port's summary, last and in the order of the command line, with its
# own share of the count.
summaries=$(tail -n 4 "$WORK/stalled.out")
expected_order=
for name in "${devices[@]}"; do expected_order+="${DEVICE_TTY[$name]} "; done
order=$(sed -E 's/^korvel-flash: ([^:]+): .*/\1/' <<<"$summaries" | tr '\n' ' ')
[ "$order" = "$expected_order" ] || fail "$CASE: summaries for '$order', not '$expected_order'"
shares=0
while read -r summary; do
  [[ $summary == *": status 0, flashed: Programming complete; "* ]] ||
    fail "$CASE: summary '$summary'"
  if [[ $summary =~ \;\ ([0-9]+)\ output\ lines\ were\ not\ written$ ]]; then
    shares=$((shares + BASH_REMATCH[1]))
  fi
done <<<"$summaries"
[ "$shares" -eq "$dropped" ] || fail "$CASE: the summaries count $shares lines, stderr $dropped"
took=$(sed -nE 's/.* bytes sent in ([0-9.]+) s.*/\1/p' <<<"$summaries" | tr '\n' ' ')
echo "ok: $CASE: devices done in ${devices_done} s (ports: ${took% }s), run ${run_seconds} s;" \
  "$arrived lines arrived, $dropped dropped and reported, $baseline in all; peak ${peak_kb} kB"
