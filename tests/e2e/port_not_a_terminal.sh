#!/usr/bin/env bash
# A port that is no terminal: a regular file, /dev/null, a FIFO. Each is
# refused as "not a serial device", saying what it is, with no word of an
# ioctl: korvel-flash ends with status 4, and portwatch comes up, tells it
# on stderr, holds nothing and ends on Quit. A FIFO with no writer holds up
# neither.
source "$(dirname "$0")/lib.sh"
begin_e2e

cp "$E2E_DIR/fixtures/logo.hex" "$WORK_ROOT/logo.hex"

# name | what the port is | how the reason says it
cases=(
  "regular-file|file|it is a regular file"
  "null-device|null|it is a device that is no terminal"
  "fifo|fifo|it is a FIFO"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name kind what <<<"$entry"
  begin_case "$name"
  case $kind in
    file) port="$WORK/port" && printf 'not a port\n' >"$port" ;;
    null) port=/dev/null ;;
    fifo) port="$WORK/port" && mkfifo "$port" ;;
  esac
  reason="cannot open $port: not a serial device ($what)"

  launch_plain korvel-flash flash --port "$port" --timeout 5 "$WORK_ROOT/logo.hex"
  wait_exit "$PROGRAM_PID" 20 || fail "$CASE: korvel-flash did not end"
  [ "$EXIT_STATUS" = 4 ] || fail "$CASE: korvel-flash ended with status $EXIT_STATUS, not 4"
  grep -qF -- "$reason" "$WORK/flash.err" ||
    fail "$CASE: korvel-flash did not say '$reason': $(cat "$WORK/flash.err")"

  launch_plain portwatch program --port "$port"
  window=$(main_window portwatch)
  wait_for 5 grep -qF -- "$reason" "$WORK/program.err" ||
    fail "$CASE: portwatch did not say '$reason'"
  # /dev/null is a background program's standard input.
  [ "$kind" = null ] || ! holds_device "$PROGRAM_PID" "$(readlink -f "$port")" ||
    fail "$CASE: portwatch holds $port"
  click_button "$window" portwatch Quit
  expect_quit_ends "$PROGRAM_PID" "portwatch"

  ! grep -q 'ioctl' "$WORK/flash.err" "$WORK/program.err" ||
    fail "$CASE: a reason speaks of an ioctl"
  echo "ok: $CASE: refused as not a serial device"
done
