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

# --- Peers: other serial terminals measured the same way, on the same kind of
# pseudo-terminal at /dev/ttyS0 in a private mount namespace.

CUTECOM_TITLE="CuteCom - bench"

# The first process at or below PID whose command name is NAME.
descendant_named() {
  local pid=$1 name=$2 comm child
  read -r comm <"/proc/$pid/comm" 2>/dev/null || return 1
  if [ "$comm" = "$name" ]; then
    echo "$pid"
    return 0
  fi
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    descendant_named "$child" "$name" && return 0
  done
  return 1
}

# A CuteCom session "bench" on COM1 at the line's settings, in a home of its
# own, so that CuteCom starts on the port without its settings panel.
write_cutecom_session() {
  mkdir -p "$WORK/home/.config/CuteCom"
  cat >"$WORK/home/.config/CuteCom/CuteCom5.conf" <<CONF
[CuteCom]
session=bench
LogFileLocation=$WORK/cutecom.log

[sessions]
1\\name=bench
1\\Device=/dev/ttyS0
1\\BaudRate=57600
1\\DataBits=8
1\\Parity=0
1\\StopBits=1
1\\FlowControl=0
1\\OpenMode=3
1\\showCtrlCharacters=false
1\\showTimestamp=false
size=1
CONF
}

# Whether process PID has COM1 open.
has_com1_open() {
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    [ "$target" = /dev/ttyS0 ] || [ "$target" = "$SIM_TTY" ] && return 0
  done
  return 1
}

# Starts PEER on COM1 and sets PEER_PID to its own process, the port open:
#   picocom  at 57600 8N1, logging to $WORK/peer.log, in a terminal of its own
#            (script(1)), whose copying of the output is not counted
#   cutecom  the session above; its Open button is pressed with Alt+O. On a
#            pseudo-terminal CuteCom reports that it cannot set DTR/RTS in a
#            box, which is left open: the port stays open and read under it.
start_peer() {
  local peer=$1
  case $peer in
    picocom)
      run_in_namespace script -qfc \
        "exec picocom -b 57600 -f n -p 1 -d 8 -q --logfile $WORK/peer.log /dev/ttyS0" /dev/null \
        >/dev/null 2>"$WORK/peer.err" &
      ;;
    cutecom)
      write_cutecom_session
      HOME="$WORK/home" run_in_namespace cutecom -s bench >"$WORK/peer.out" 2>"$WORK/peer.err" &
      ;;
    *) fail "no such peer: $peer" ;;
  esac
  local launcher=$!
  PIDS+=("$launcher")
  wait_for 10 descendant_named "$launcher" "$peer" || fail "$peer did not start"
  PEER_PID=$(descendant_named "$launcher" "$peer")
  PIDS+=("$PEER_PID")
  if [ "$peer" = cutecom ]; then
    local window
    window=$(wait_window "$CUTECOM_TITLE")
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers alt+o
  fi
  wait_for 10 has_com1_open "$PEER_PID" || fail "$peer did not open COM1"
}
