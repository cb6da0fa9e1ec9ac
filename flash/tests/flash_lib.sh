# shellcheck shell=bash
# Shared steps of korvel-flash's end-to-end tests: the program exactly as
# built, on loadersim's pseudo-terminals, named with --port. They need no
# root and no display: the ports are the simulators' own ptys. As root, ctest
# runs each script with a /var/lock of its own (own_lock_folder.sh).
#
# A test sources this file with BIN_DIR set to the build's bin/ folder.
# shellcheck disable=SC2034 # what is set here for the tests that source it

# The bench has sourced it already, through its own lib.sh.
if ! declare -F begin_case >/dev/null; then
  # shellcheck source=../../tests/e2e/lib.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/lib.sh"
fi
FIXTURES="$E2E_DIR/fixtures"

declare -gA DEVICE_TTY DEVICE_PID DEVICE_CTL

# Starts simulated device $1 (a name) with loadersim's options that follow;
# its records go to $WORK/$1.hex, the image bytes it took to $WORK/$1.wire,
# its stdout and stderr to $WORK/$1.out and .err; a line to its FIFO resets it.
start_device() {
  local name=$1 fd
  shift
  mkfifo "$WORK/$name.ctl"
  "$BIN_DIR/loadersim" --out "$WORK/$name.hex" --wire-log "$WORK/$name.wire" "$@" \
    <"$WORK/$name.ctl" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  DEVICE_PID[$name]=$!
  PIDS+=("${DEVICE_PID[$name]}")
  exec {fd}>"$WORK/$name.ctl"
  DEVICE_CTL[$name]=$fd
  wait_for 10 test -s "$WORK/$name.out" || fail "loadersim $name printed no device path"
  local tty
  tty=$(head -n 1 "$WORK/$name.out")
  [ -c "$tty" ] || fail "loadersim $name's device is not a character device"
  # Named by a link of this test's own, as a bench names a port by
  # /dev/serial/by-id: the device, not the name, is what the program locks.
  ln -s "$tty" "$WORK/$name.port"
  DEVICE_TTY[$name]=$WORK/$name.port
}

reset_named() { echo reset >&"${DEVICE_CTL[$1]}"; }

# After the device's run: loadersim's status (DEVICE_STATUS) and its summary.
wait_device() {
  local name=$1 seconds=${2:-60}
  wait_for "$seconds" bash -c '! kill -0 "$1"' _ "${DEVICE_PID[$name]}" ||
    fail "${CASE:+$CASE: }loadersim $name did not finish"
  DEVICE_STATUS=0
  wait "${DEVICE_PID[$name]}" || DEVICE_STATUS=$?
}
device_summary() { tail -n 1 "$WORK/$1.out"; }

# Device $1 took image file $2 exactly as imageloader sends it: the records
# from the second line through the first end record, and the very bytes.
expect_image_exact() {
  local name=$1 image=$2
  records_sent "$image" imageloader >"$WORK/$name.expected.hex"
  cmp -s "$WORK/$name.expected.hex" "$WORK/$name.hex" ||
    fail "${CASE:+$CASE: }device $name did not get the image's records: $(device_summary "$name")"
  wire_of "$image" imageloader >"$WORK/$name.expected.wire"
  cmp -s "$WORK/$name.expected.wire" "$WORK/$name.wire" ||
    fail "${CASE:+$CASE: }device $name did not get the image's bytes exactly"
}

# Starts korvel-flash with the arguments given, in $WORK, its output in
# $WORK/flash.out and .err (or $FLASH_LOG.out and .err). Sets FLASH_PID.
start_flash() {
  local log=${FLASH_LOG:-flash}
  (
    for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
    cd "$WORK" && exec "$BIN_DIR/korvel-flash" "$@"
  ) >"$WORK/$log.out" 2>"$WORK/$log.err" &
  FLASH_PID=$!
  PIDS+=("$FLASH_PID")
}

# True once korvel-flash has said of $1 ports that they are open.
ports_open() {
  [ "$(grep -c 'Connected, Press reset key' "$WORK/${FLASH_LOG:-flash}.out")" -ge "$1" ]
}

# Waits for all $1 ports to be open before any device is reset: a device
# that boots before its port opens prints to no one.
wait_ports_open() {
  wait_for 10 ports_open "$1" ||
    fail "${CASE:+$CASE: }korvel-flash did not open its $1 ports: $(cat "$WORK/${FLASH_LOG:-flash}.err")"
}

# Waits up to $1 seconds for korvel-flash to end; sets FLASH_STATUS.
wait_flash() {
  wait_exit "$FLASH_PID" "${1:-60}" ||
    fail "${CASE:+$CASE: }korvel-flash did not end in ${1:-60} s"
  FLASH_STATUS=$EXIT_STATUS
}

expect_flash_status() {
  [ "$FLASH_STATUS" -eq "$1" ] ||
    fail "${CASE:+$CASE: }korvel-flash ended with $FLASH_STATUS, not $1: $(tail -n 5 "$WORK/${FLASH_LOG:-flash}.err")"
}

# The summary line of port $1 in text output.
summary_of() {
  grep -F "korvel-flash: $1: " "$WORK/${FLASH_LOG:-flash}.out" || true
}
