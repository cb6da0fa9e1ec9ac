#!/usr/bin/env bash
# korvel-flash.exe of the Windows build under wine, against loadersim on
# COM1 to COM4 of the namespace's wine prefix: one device, the normal road;
# four at once, every image byte for byte and a summary per port in the
# order of the command line; and four of which one is never reset, so that
# it times out (3), the three others are flashed and the run ends with the
# worst status. Output to a file is no console: progress is a line a tenth;
# on a console of 52 columns it is a bar redrawn in place, cut to the
# console's width.
source "$(dirname "$0")/../../flash/tests/flash_lib.sh"
begin_e2e
[ -n "${WINE_BIN_DIR:-}" ] || fail "WINE_BIN_DIR names no Windows build"

# Starts korvel-flash.exe in the namespace, in $WORK, with the arguments
# given; its output in $WORK/flash.out and .err. With ON_TERMINAL set to a
# width, script(1) gives it a terminal of that many columns, which wine makes
# its console; what it drew lands in flash.out. Sets FLASH_PID.
start_flash_wine() {
  local command out=$WORK/flash.out
  mapfile -t command < <(program_command korvel-flash)
  command=(nsenter "${NS_ENTER[@]}" -- bash -c 'cd "$1" && shift && exec "$@"' _ "$WORK"
    "${command[@]}" "$@")
  if [ -n "${ON_TERMINAL:-}" ]; then
    # Outside the namespace, whose /dev has no ptmx.
    command=(script -qfec "stty cols ${ON_TERMINAL}; $(printf '%q ' "${command[@]}")" "$WORK/flash.out")
    out=/dev/null
  fi
  (
    for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
    exec "${command[@]}" >"$out" 2>"$WORK/flash.err" </dev/null
  ) &
  FLASH_PID=$!
  PIDS+=("$FLASH_PID")
}

# case, devices, the one never reset (or none), korvel-flash's status
cases=(
  "one-device|1|none|0"
  "console|1|none|0"
  "four-devices|4|none|0"
  "four-one-silent|4|dev4|3"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name count silent expected_status <<<"$entry"
  begin_case "$name"
  # No /dev/ttyS0: each COMn is a link of the prefix to a device's pty.
  start_namespace absent
  cp "$FIXTURES/logo.hex" "$WORK/logo.hex"
  ports=()
  for i in $(seq "$count"); do
    # Several ports under wine on a busy machine can take longer than
    # loadersim's usual pause from an answer to its purge.
    start_device "dev$i" --erase X --think-ms 150
    in_namespace ln -sfn "$(readlink "${DEVICE_TTY[dev$i]}")" "$WINE_SESSION_PREFIX/dosdevices/com$i"
    ports+=(--port "COM$i")
  done
  terminal=
  [ "$name" = console ] && terminal=52
  ON_TERMINAL=$terminal start_flash_wine "${ports[@]}" --timeout 10 logo.hex
  wait_ports_open "$count"
  for i in $(seq "$count"); do
    [ "dev$i" = "$silent" ] || reset_named "dev$i"
  done
  wait_flash 120
  expect_flash_status "$expected_status"

  tr -d '\r' <"$WORK/flash.out" >"$WORK/flash.lines"
  if [ "$name" = console ]; then
    wait_device dev1 30
    expect_image_exact dev1 "$WORK/logo.hex"
    [[ $(summary_of COM1) == *"status 0, flashed: "* ]] || fail "$CASE: summary '$(summary_of COM1)'"
    grep -q $'\e\\[K' "$WORK/flash.lines" || fail "$CASE: the bar is never cleared in place"
    # Cut to 51 columns, the bar never reaches its " bytes". Wine's console
    # sends the terminal only the cells that changed, so no one drawing is
    # sure to come whole.
    grep -qE '\[#{30}\] 100%' "$WORK/flash.lines" || fail "$CASE: no full bar drawn"
    wide=$(grep -oE '\[[#-]{30}\] [0-9]+%  [0-9]+ of [0-9]+ bytes' "$WORK/flash.lines" | head -n 1) || true
    [ -z "$wide" ] || fail "$CASE: a bar wider than the console's 52 columns: '$wide'"
    grep -q 'sent [0-9]*%' "$WORK/flash.lines" && fail "$CASE: progress lines on a console"
    echo "ok: $CASE: the bar cut to 52 columns, status $FLASH_STATUS"
    continue
  fi
  expected_summaries=
  for i in $(seq "$count"); do
    if [ "dev$i" = "$silent" ]; then
      expected_summaries+="COM$i=3 "
      continue
    fi
    wait_device "dev$i" 30
    expect_image_exact "dev$i" "$WORK/logo.hex"
    expected_summaries+="COM$i=0 "
  done
  # One summary per port, in the order of the command line, last.
  summaries=$(grep '^korvel-flash: ' "$WORK/flash.lines" |
    sed -E 's/^korvel-flash: ([^:]+): status ([0-9]+),.*/\1=\2/' | tr '\n' ' ')
  [ "$summaries" = "$expected_summaries" ] ||
    fail "$CASE: summaries '$summaries', not '$expected_summaries'"
  [ "$(tail -n "$count" "$WORK/flash.lines" | grep -c '^korvel-flash: ')" -eq "$count" ] ||
    fail "$CASE: the summaries are not the last lines"
  if [ "$silent" != none ]; then
    grep -F "korvel-flash: COM4: status 3, timed out" "$WORK/flash.lines" >/dev/null ||
      fail "$CASE: the silent port's summary: $(grep -F 'korvel-flash: COM4:' "$WORK/flash.lines")"
  fi
  # The first port's dialogue in its order, and its progress a line a tenth.
  [ "$count" -gt 1 ] && mine='^[0-9-]{10} [0-9:.]{12} COM1: ' || mine='^[0-9-]{10} [0-9:.]{12} '
  statuses=$(grep -E "$mine" "$WORK/flash.lines" |
    grep -oE 'Connected, Press reset key|Send 0x20|Erase start !|Download start' | uniq | tr '\n' '|')
  [ "$statuses" = "Connected, Press reset key|Send 0x20|Erase start !|Download start|" ] ||
    fail "$CASE: COM1's status texts '$statuses'"
  [ "$(grep -E "$mine" "$WORK/flash.lines" | grep -c 'sent [0-9]*0% (')" -eq 10 ] ||
    fail "$CASE: COM1 has not 10 progress lines: $(grep -c 'sent ' "$WORK/flash.lines")"
  grep -q 'Transfer Compelete' "$WORK/flash.err" || fail "$CASE: the box's text is not on stderr"
  echo "ok: $CASE: $summaries"
done
