#!/usr/bin/env bash
# Eight devices flashed at once, one of which vanishes in the middle of its
# image and one of which first prints a burst of random bytes: the seven
# others get the image byte for byte, each port ends with its summary line in
# the order of the command line, and the status is the worst of them (1).
# With --json every line is a JSON object, the random bytes included, and
# every port's events end with its summary.
source "$(dirname "$0")/flash_lib.sh"
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps)"

# Larger than a pseudo-terminal holds: the vanishing device goes while much
# of the image is still to be written, never after the port has sent it all.
image="$FIXTURES/large.hex"
# Each answer is followed at once by a purge, which drops what the device has
# sent by then. Eight ports in one process, under a sanitizer on a busy
# machine, can take longer than loadersim's usual 20 ms pause from an answer
# to its purge, and the device's next line would go with it.
common=(--erase X --think-ms 150)
failing=dev5
noisy=dev2
for form in text json; do
  begin_case "$form"
  ports=()
  for i in 1 2 3 4 5 6 7 8; do
    name=dev$i
    case $name in
      "$failing") scenario=(--scenario vanish --interrupt-after 2048) ;;
      "$noisy") scenario=(--scenario flood-noise --flood-bytes 20000) ;;
      *) scenario=() ;;
    esac
    start_device "$name" "${common[@]}" "${scenario[@]}"
    ports+=(--port "${DEVICE_TTY[$name]}")
  done
  flash_args=("${ports[@]}" --wait-complete --timeout 30)
  [ "$form" = json ] && flash_args+=(--json)
  start_flash "${flash_args[@]}" "$image"
  wait_ports_open 8
  for i in 1 2 3 4 5 6 7 8; do reset_named "dev$i"; done
  wait_flash 120
  expect_flash_status 1

  for i in 1 2 3 4 5 6 7 8; do
    name=dev$i
    wait_device "$name" 30
    if [ "$name" = "$failing" ]; then
      [ "$DEVICE_STATUS" -eq 3 ] || fail "$CASE: $name did not vanish: $(device_summary "$name")"
    else
      [ "$DEVICE_STATUS" -eq 0 ] || fail "$CASE: $name: $(device_summary "$name")"
      expect_image_exact "$name" "$image"
    fi
  done

  expected_statuses=
  for i in 1 2 3 4 5 6 7 8; do
    expected_statuses+="${DEVICE_TTY[dev$i]}=$([ "dev$i" = "$failing" ] && echo 1 || echo 0) "
  done
  if [ "$form" = text ]; then
    # One summary per port, in the order of the command line, last.
    statuses=$(grep '^korvel-flash: ' "$WORK/flash.out" |
      sed -E 's/^korvel-flash: ([^:]+): status ([0-9]+),.*/\1=\2/' | tr '\n' ' ')
    [ "$statuses" = "$expected_statuses" ] ||
      fail "$CASE: summaries '$statuses', not '$expected_statuses'"
    [ "$(tail -n 8 "$WORK/flash.out" | grep -c '^korvel-flash: ')" -eq 8 ] ||
      fail "$CASE: the summaries are not the last lines"
    # Every other line names its port, after the time.
    unnamed=$(grep -v '^korvel-flash: ' "$WORK/flash.out" |
      grep -cvE '^[0-9-]{10} [0-9:.]{12} [^ ]+\.port: ') || true
    [ "$unnamed" -eq 0 ] || fail "$CASE: $unnamed lines without their port"
    grep -F "${DEVICE_TTY[$failing]}: Transfer Error(" "$WORK/flash.err" >/dev/null ||
      fail "$CASE: the failing port's box is not on stderr"
  else
    statuses=$(python3 - "$WORK/flash.out" <<'PY'
import json, sys
kinds = {"line", "status", "box", "notice", "progress", "summary"}
seen_summary = {}
last_percent = {}
order = []
with open(sys.argv[1], "rb") as log:
    for number, raw in enumerate(log, 1):
        event = json.loads(raw.decode("utf-8"))  # strict: no raw control characters
        assert set(event) >= {"port", "time", "kind", "text", "bytes_sent"}, (number, event)
        assert event["kind"] in kinds, (number, event)
        assert isinstance(event["bytes_sent"], int), (number, event)
        port = event["port"]
        assert port not in seen_summary, ("an event after the summary", number, event)
        if event["kind"] == "progress":
            assert event["percent"] >= last_percent.get(port, 0), (number, event)
            last_percent[port] = event["percent"]
        if event["kind"] == "summary":
            seen_summary[port] = event["status"]
            order.append(port)
print(" ".join(f"{port}={seen_summary[port]}" for port in order), end=" ")
PY
) || fail "$CASE: the JSON lines do not parse: $statuses"
    [ "$statuses" = "$expected_statuses" ] ||
      fail "$CASE: summaries '$statuses', not '$expected_statuses'"
    # The random bytes reached the log, as text JSON can carry.
    replaced=$(grep -F "\"port\":\"${DEVICE_TTY[$noisy]}\"" "$WORK/flash.out" | grep -c '\\ufffd') ||
      true
    [ "$replaced" -gt 0 ] || fail "$CASE: the noise was not carried with replacement characters"
  fi
  echo "ok: $CASE: $statuses"
done
