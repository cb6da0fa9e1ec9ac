# Shared steps of the measurements: the end-to-end tests' lib.sh (Xvfb,
# loadersim, the mount namespace, clicks and boxes) plus readings of a
# process's CPU time and memory. A measurement sources this file with
# BIN_DIR set to a Release build's bin/ folder and BENCH_OUT naming the file
# its figures go to, one "key value" a line.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../tests/e2e/lib.sh
source "$BENCH_DIR/../tests/e2e/lib.sh"
: "${BENCH_OUT:?BENCH_OUT must name the file the figures go to}"
CLK_TCK=$(getconf CLK_TCK)

PORTWATCH_TITLE="Monitoring(for Korvel)"
IMAGELOADER_TITLE="Monitoring: logo.hex"

record() { echo "$1 $2" >>"$BENCH_OUT"; }

# CPU milliseconds (user + system, every thread, live or ended) the process
# has used so far. Builtins only, so that sampling costs no fork.
cpu_ms() {
  local stat fields
  read -r stat <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo $(((fields[11] + fields[12]) * 1000 / CLK_TCK))
}

# Microseconds on the wall clock, without a fork.
now_us() { echo "${EPOCHREALTIME/./}"; }

# A field of /proc/PID/status in kB: VmHWM (peak resident), VmRSS.
status_kb() {
  local key value unit
  while read -r key value unit; do
    if [ "$key" = "$2:" ]; then
      echo "$value"
      return 0
    fi
  done <"/proc/$1/status"
  return 1
}

# One field of loadersim's summary line.
sim_field() {
  tail -n 1 "$WORK/sim.out" | tr ' ' '\n' | sed -n "s/^$1=//p"
}

# Runs a command in $WORK inside a private mount namespace where /dev/ttyS0 is
# loadersim's pty, as start_program does for the programs themselves.
run_in_namespace() {
  local namespace
  namespace=$(namespace_command) || fail "cannot make a mount namespace here"
  QT_QPA_PLATFORM=xcb $namespace bash -c '
    mount --bind "$1" /dev/ttyS0 && mount -t tmpfs tmpfs /var/lock && cd "$2" && shift 2 &&
      exec "$@"
  ' _ "$SIM_TTY" "$WORK" "$@"
}

title_of() {
  case $1 in
    portwatch) echo "$PORTWATCH_TITLE" ;;
    imageloader) echo "$IMAGELOADER_TITLE" ;;
    *) fail "no such program: $1" ;;
  esac
}

erase_byte_of() {
  case $1 in
    portwatch) echo E ;;
    imageloader) echo X ;;
  esac
}
