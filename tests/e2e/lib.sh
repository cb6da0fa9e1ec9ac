# Shared steps of the end-to-end tests: the real programs, exactly as built,
# against loadersim, with real X input under Xvfb. COM1 (/dev/ttyS0) is
# loadersim's pseudo-terminal, bind-mounted in a private mount namespace.
#
# A test sources this file with BIN_DIR set to the build's bin/ folder.

set -euo pipefail

SKIP=77
: "${BIN_DIR:?BIN_DIR must name the bin folder of a build}"
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d /tmp/korvel-e2e.XXXXXX)
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -z "${KEEP_WORK:-}" ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/sim.err" ] && { echo "--- loadersim stderr" >&2; tail -n 20 "$WORK/sim.err" >&2; }
  [ -f "$WORK/program.err" ] && { echo "--- program stderr" >&2; tail -n 20 "$WORK/program.err" >&2; }
  exit 1
}

require_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root, to bind-mount the simulated device on /dev/ttyS0 in a private mount namespace"
    exit $SKIP
  fi
  for tool in Xvfb xdotool unshare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
  done
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

start_xvfb() {
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  local number
  read -r -t 20 number <&"$display_fd" || fail "Xvfb did not start"
  export DISPLAY=":$number"
}

# Starts loadersim with the given options; its stdin is a FIFO fed by reset.
start_sim() {
  mkfifo "$WORK/sim.ctl"
  "$BIN_DIR/loadersim" "$@" <"$WORK/sim.ctl" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  PIDS+=($SIM_PID)
  exec {sim_ctl}>"$WORK/sim.ctl"
  wait_for 10 test -s "$WORK/sim.out" || fail "loadersim printed no device path"
  SIM_TTY=$(head -n 1 "$WORK/sim.out")
  [ -c "$SIM_TTY" ] || fail "loadersim's device '$SIM_TTY' is not a character device"
}

# The device's reset button.
reset_device() { echo reset >&"$sim_ctl"; }

# The mount namespace: as root a plain one, otherwise inside a user namespace
# where the system allows one.
namespace_command() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "unshare -m"
  elif unshare -r -m true 2>/dev/null; then
    echo "unshare -r -m"
  else
    return 1
  fi
}

# Starts a program from $BIN_DIR in $WORK, its COM1 being loadersim's device.
start_program() {
  local program=$1
  local namespace
  namespace=$(namespace_command) || fail "cannot make a mount namespace here"
  [ -e /dev/ttyS0 ] || fail "/dev/ttyS0 does not exist, so the device cannot be put there"
  # A private /var/lock too: the port's lock file must not meet other tests'.
  QT_QPA_PLATFORM=xcb $namespace bash -c '
    mount --bind "$1" /dev/ttyS0 && mount -t tmpfs tmpfs /var/lock && cd "$2" && exec "$3"
  ' _ "$SIM_TTY" "$WORK" "$BIN_DIR/$program" >"$WORK/program.out" 2>"$WORK/program.err" &
  PROGRAM_PID=$!
  PIDS+=($PROGRAM_PID)
}

# Prints the id of the first mapped window whose name is exactly $1.
find_window() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][\\.*+?^$(){}|]/\\&/g')
  xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | head -n 1
}

wait_window() {
  local name=$1 seconds=${2:-15}
  local deadline=$((SECONDS + seconds))
  until [ -n "$(find_window "$name")" ]; do
    [ $SECONDS -lt $deadline ] || fail "no window named '$name' appeared"
    sleep 0.1
  done
  find_window "$name"
}

# Clicks the middle of the control at x, y, width, height of the window's client area.
click_control() {
  local window=$1 x=$2 y=$3 w=$4 h=$5
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}

# Waits for the "Information" box, checks its text and presses Enter on it.
answer_box() {
  local expected=$1 seconds=${2:-30}
  local box
  box=$(wait_window Information "$seconds") || exit 1
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  sleep 0.2
  xdotool key --clearmodifiers Return
  local deadline=$((SECONDS + 10))
  while [ "$(find_window Information)" = "$box" ]; do
    [ $SECONDS -lt $deadline ] || fail "box '$expected' did not close on Enter"
    sleep 0.1
  done
}

# CPU seconds (user + system) the process has used so far.
cpu_seconds() {
  awk '{ printf "%.2f\n", ($14 + $15) / 100 }' "/proc/$1/stat"
}

wait_sim_exit() {
  local seconds=${1:-60}
  wait_for "$seconds" bash -c '! kill -0 "$1"' _ "$SIM_PID" || fail "loadersim did not finish"
  set +e
  wait "$SIM_PID"
  SIM_STATUS=$?
  set -e
}

# The records an image file holds, in loadersim's form: one per line, upper case.
records_of() {
  tr -d '\r' <"$1" | grep -v '^$' | tr 'a-f' 'A-F'
}
