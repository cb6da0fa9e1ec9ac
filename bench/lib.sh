# shellcheck shell=bash
# Shared steps of the measurements: the harness the end-to-end tests use too
# (Xvfb, loadersim, the mount namespace, the programs' facts, clicks, boxes,
# memory, CPU time and the wall clock) plus the bench's own: its figures,
# the quiet line and the peers. A measurement sources this file with BIN_DIR
# set to a Release build's bin/ folder and BENCH_OUT naming the file its
# figures go to, one "key value" a line.
# shellcheck disable=SC2034 # what is set here for the measurements

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../tests/support/harness.sh
source "$BENCH_DIR/../tests/support/harness.sh"
: "${BENCH_OUT:?BENCH_OUT must name the file the figures go to}"

record() { echo "$1 $2" >>"$BENCH_OUT"; }

# Sets CPU_NS to the nanoseconds process $1's threads have run so far, the sum
# over /proc/PID/task/*/schedstat: the scheduler's own count, where /proc's
# stat counts whole ticks. Builtins only and no command substitution, so a
# sample costs no fork. A thread that has ended is no longer counted: the
# processes measured with it keep their threads.
read_cpu_ns() {
  local file run rest
  CPU_NS=0
  for file in /proc/"$1"/task/*/schedstat; do
    read -r run rest <"$file" 2>/dev/null || continue
    CPU_NS=$((CPU_NS + run))
  done
}

# The lines loadersim's flood scenario prints from its banner to the line
# after the flood, the flood being $WORK/flood.log: what a log of every
# received byte holds, in order.
BANNER=$'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'
CLOSING=$'Boot vmfltot v1.4\r\n'
flood_lines() { printf '%s' "$BANNER"; cat "$WORK/flood.log"; printf '%s' "$CLOSING"; }

# Starts portwatch (PROGRAM_PID) in a namespace of its own with its capture
# log "ghc" open, as the receive measurements run it.
start_portwatch_logging() {
  start_namespace
  launch_program portwatch
  local window
  window=$(main_window portwatch)
  click_button "$window" portwatch "Open File"
  wait_for 10 test -e "$WORK/ghc" || fail "Open File made no ghc"
}

# After a flood's sampling: loadersim ended, the line after its flood having
# gone unanswered, as a flood's run ends.
wait_flood_end() {
  wait_sim_exit 10
  grep -q "no answer to 'Boot vmfltot" "$WORK/sim.err" ||
    fail "loadersim did not get through the flood: $(tail -n 3 "$WORK/sim.err")"
}

# --- The quiet line: one process watched with nothing arriving.

# The caret rests 10 s after the last key, click or focus change
# (CaretRest::kRestAfterMs); the steady window starts 2 s after that.
QUIET_FROM_S=2
STEADY_FROM_S=12

# Watches process PID for SECONDS from FROM_US on the wall clock (waiting
# until then), with perf's task clock and context switches where perf works
# and /proc's ticks besides; the readings go to $WORK/quiet.NAME for
# record_quiet. Runs in the background beside another window on the same
# process, so that both windows see the same run.
watch_quiet() {
  local pid=$1 seconds=$2 from_us=$3 name=$4
  local wait_us t0 c0 t1 c1
  wait_us=$((from_us - $(now_us)))
  if [ "$wait_us" -gt 0 ]; then sleep "$(awk -v u="$wait_us" 'BEGIN { printf "%.6f", u / 1e6 }')"; fi
  t0=$(now_us)
  c0=$(cpu_ms "$pid")
  if ! perf stat -x, -e task-clock,context-switches -o "$WORK/perf.$name.csv" -p "$pid" \
    -- sleep "$seconds" 2>/dev/null; then
    rm -f "$WORK/perf.$name.csv"
    sleep "$seconds"
  fi
  c1=$(cpu_ms "$pid")
  t1=$(now_us)
  echo "$seconds $t0 $t1 $c0 $c1" >"$WORK/quiet.$name"
}

# Records the window NAME of watch_quiet under KEY: KEY.seconds, KEY.cpu_percent
# (perf's task clock, 4 decimals; /proc counts whole ticks, too coarse for a
# process that hardly runs, so its 3 decimals are the fallback only) and,
# where perf counted, KEY.wakeups_per_s from the context switches.
record_quiet() {
  local name=$1 key=$2 seconds t0 t1 c0 c1 task_ms='' switches=''
  read -r seconds t0 t1 c0 c1 <"$WORK/quiet.$name"
  if [ -f "$WORK/perf.$name.csv" ]; then
    # A process that never ran in the window is "<not counted>": none of it.
    task_ms=$(awk -F, '$3 == "task-clock" { print ($1 == "<not counted>") ? 0 : $1 }' \
      "$WORK/perf.$name.csv")
    switches=$(awk -F, '$3 == "context-switches" { print ($1 == "<not counted>") ? 0 : $1 }' \
      "$WORK/perf.$name.csv")
  fi
  record "$key.seconds" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')"
  if [[ $task_ms =~ ^[0-9.]+$ ]]; then
    record "$key.cpu_percent" "$(awk -v c="$task_ms" -v s="$seconds" 'BEGIN { printf "%.4f", c / (s * 1000) * 100 }')"
  else
    record "$key.cpu_percent" "$(awk -v c=$((c1 - c0)) -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", c * 1000 / (b - a) * 100 }')"
  fi
  if [[ $switches =~ ^[0-9]+$ ]]; then
    record "$key.wakeups_per_s" "$(awk -v n="$switches" -v s="$seconds" 'BEGIN { printf "%.2f", n / s }')"
  fi
}

# The whole quiet wait of process PID, whose last click or focus change was
# at START_US: SECONDS from QUIET_FROM_S after it, recorded as KEY.*, and as
# long again from STEADY_FROM_S, the caret at rest, recorded as KEY.steady.*.
measure_quiet() {
  local pid=$1 seconds=$2 start_us=$3 key=$4
  watch_quiet "$pid" "$seconds" $((start_us + QUIET_FROM_S * 1000000)) first &
  local first=$!
  watch_quiet "$pid" "$seconds" $((start_us + STEADY_FROM_S * 1000000)) steady &
  local steady=$!
  wait "$first" "$steady"
  kill -0 "$pid" || fail "process $pid ended while waiting"
  record_quiet first "$key"
  record_quiet steady "$key.steady"
  record "$key.steady.from_s" "$STEADY_FROM_S"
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

# minicom's settings for COM1 at the line's settings, in the home of
# write_cutecom_session; everything else is minicom's default.
write_minicom_settings() {
  mkdir -p "$WORK/home"
  cat >"$WORK/home/.minirc.dfl" <<CONF
pu port /dev/ttyS0
pu baudrate 57600
pu bits 8
pu parity N
pu stopbits 1
pu rtscts No
pu xonxoff No
CONF
}

# Starts PEER on COM1 and sets PEER_PID to its own process, the port open, and
# TERMINAL_PID to the terminal it draws in (none for CuteCom):
#   picocom  at 57600 8N1, logging to $WORK/peer.log
#   minicom  the settings above, capturing to $WORK/peer.log
#            Both in the terminal HOST names: "script" (script(1), which
#            copies their output to /dev/null: no terminal draws it) or
#            "xterm" (xterm with its defaults, on the run's X server).
#   cutecom  the session above; its Open button is pressed with Alt+O. On a
#            pseudo-terminal CuteCom reports that it cannot set DTR/RTS in a
#            box, which is left open: the port stays open and read under it.
start_peer() {
  local peer=$1 host=${2:-script} client=()
  start_namespace
  mkdir -p "$WORK/home"
  case $peer in
    picocom) client=(picocom -b 57600 -f n -p 1 -d 8 -q --logfile "$WORK/peer.log" /dev/ttyS0) ;;
    minicom)
      write_minicom_settings
      client=(minicom -o -C "$WORK/peer.log")
      ;;
    cutecom) write_cutecom_session ;;
    *) fail "no such peer: $peer" ;;
  esac
  if [ "$peer" = cutecom ]; then
    HOME="$WORK/home" run_in_namespace cutecom -s bench >"$WORK/peer.out" 2>"$WORK/peer.err" &
    host=
  else
    case $host in
      script)
        # Its input stays open and silent: at the end of its input script(1)
        # would send the peer an end of file, which picocom sends on to the
        # device, and then leave it.
        rm -f "$WORK/peer.in"
        mkfifo "$WORK/peer.in"
        HOME="$WORK/home" run_in_namespace script -qfc "exec $(printf '%q ' "${client[@]}")" \
          /dev/null <"$WORK/peer.in" >/dev/null 2>"$WORK/peer.err" &
        exec {peer_in}>"$WORK/peer.in"
        ;;
      xterm)
        HOME="$WORK/home" run_in_namespace xterm -e "${client[@]}" >"$WORK/peer.out" \
          2>"$WORK/peer.err" &
        ;;
      *) fail "no such terminal: $host" ;;
    esac
  fi
  local launcher=$!
  PIDS+=("$launcher")
  wait_for 10 descendant_named "$launcher" "$peer" || fail "$peer did not start"
  PEER_PID=$(descendant_named "$launcher" "$peer")
  PIDS+=("$PEER_PID")
  TERMINAL_PID=
  [ -z "$host" ] || TERMINAL_PID=$(descendant_named "$launcher" "$host")
  if [ "$peer" = cutecom ]; then
    local window
    window=$(wait_window_of "$PEER_PID" "$CUTECOM_TITLE")
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers alt+o
  fi
  wait_for 10 holds_com1 "$PEER_PID" || fail "$peer did not open COM1"
}
