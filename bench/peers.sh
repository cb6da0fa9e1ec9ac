#!/usr/bin/env bash
# portwatch and the peers, picocom, minicom and CuteCom, on the same kind of
# pseudo-terminal (loadersim's, at /dev/ttyS0 in a private mount namespace):
#
#   peers.sh side PROGRAM RATE SECONDS SLICE_MS TAG
#       loadersim prints RATE bytes/s of 80-character lines for SECONDS
#       after its banner, writing what is due every SLICE_MS. PROGRAM is
#       portwatch (logging to "ghc"), cutecom, or PEER:TERMINAL, picocom or
#       minicom in xterm or under script(1) (see start_peer). Each run has an
#       X server of its own, so everything it does is this program's drawing.
#       Records, as side.NAME.TAG.* (NAME is PROGRAM with _ for :), the CPU
#       nanoseconds of the client, its terminal and the X server over the
#       flood's window and that window's length, the rate loadersim
#       achieved, whether the program's log holds every line in order, and
#       the machine's load average as the run began.
#   peers.sh memory PEER RATE SECONDS
#       the same flood (10 ms slices) into picocom or minicom under script(1)
#       or CuteCom: the peer's peak resident memory once 500 KB and once the
#       whole flood had been sent (peer.PEER.memory.*).
#   peers.sh idle PEER SECONDS
#       the port open and nothing arriving: CPU share and, where perf works,
#       context switches per second, over SECONDS from 2 s after the port
#       opened and as long again from 12 s after (peer.PEER.idle.steady.*),
#       as idle.sh measures the programs.
#
# The flood's window is taken from loadersim's clock (reset, then the flood's
# own duration), the same for every program, since CuteCom keeps no log.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
mode=$1

# Starts loadersim's flood of BYTES at RATE, written every SLICE_MS.
start_flood() {
  start_sim --scenario flood --flood-line 80 --flood-bytes "$1" --flood-rate "$2" \
    --flood-slice "$3" --flood-log "$WORK/flood.log" --answer-timeout 3000 \
    --out "$WORK/received.hex"
}

# From a second after reset to half a second before the flood's end, on
# loadersim's clock: the first and the last sample of $WORK/samples inside,
# each as its whole line.
flood_window() {
  awk -v r="$1" -v ms="$(summary_field flood_ms)" '
    $1 >= r + 1000000 && first == "" { first = $0 }
    $1 <= r + ms * 1000 - 500000 { last = $0 }
    END { print first; print last }' "$WORK/samples"
}

size_reaches() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

# Whether the log at $1 holds every line of the flood, from the banner to the
# line after it, in order; minicom's capture ($2 = minicom) without the CRs,
# as minicom writes it.
log_intact() {
  local log=$1 peer=$2 expected="$WORK/expected.log"
  if [ "$peer" = minicom ]; then flood_lines | tr -d '\r' >"$expected"; else flood_lines >"$expected"; fi
  wait_for 5 size_reaches "$log" "$(stat -c %s "$expected")" || true
  cmp -s "$log" "$expected" && echo 1 || echo 0
}

measure_side() {
  local program=$1 rate=$2 seconds=$3 slice=$4 tag=$5
  local name=${program//:/_} peer=${program%%:*} host=
  [[ $program == *:* ]] && host=${program#*:}
  start_flood $((rate * seconds)) "$rate" "$slice"
  start_xvfb
  local client terminal=
  if [ "$program" = portwatch ]; then
    start_portwatch_logging
    client=$PROGRAM_PID
  else
    start_peer "$peer" "$host"
    client=$PEER_PID terminal=$TERMINAL_PID
  fi
  sleep 1
  local samples="$WORK/samples" reset_us c t x load
  # The machine's load average (1 min) as the run starts: others share it.
  read -r load _ </proc/loadavg
  reset_us=$(now_us)
  reset_device
  while kill -0 "$SIM_PID" 2>/dev/null; do
    read_cpu_ns "$client"
    c=$CPU_NS t=0
    if [ -n "$terminal" ]; then
      read_cpu_ns "$terminal"
      t=$CPU_NS
    fi
    read_cpu_ns "$XVFB_PID"
    x=$CPU_NS
    echo "${EPOCHREALTIME/./} $c $t $x" >>"$samples"
    sleep 0.2
    [ $SECONDS -lt $((seconds * 4 + 120)) ] || fail "the flood did not end"
  done
  wait_flood_end
  local terminal_state=none
  [ -z "$terminal" ] || terminal_state=$(kill -0 "$terminal" 2>/dev/null && echo running || echo ended)
  kill -0 "$client" 2>/dev/null ||
    fail "$program ended during the flood (its terminal: $terminal_state):" \
      "$(tail -n 5 "$WORK/peer.err" 2>/dev/null | tr '\n' ' ')"
  [ "$terminal_state" != ended ] || fail "the terminal of $program ended during the flood"
  # Wall clock, client, terminal and server at the window's start and end.
  local w0 c0 t0 x0 w1 c1 t1 x1
  {
    read -r w0 c0 t0 x0
    read -r w1 c1 t1 x1
  } < <(flood_window "$reset_us")
  if [ -z "$w1" ] || [ "$w1" -le "$w0" ]; then fail "no samples inside the flood's window"; fi
  local key="side.$name.$tag"
  record "$key.load" "$load"
  record "$key.window_us" $((w1 - w0))
  record "$key.client_ns" $((c1 - c0))
  record "$key.terminal_ns" $((t1 - t0))
  record "$key.server_ns" $((x1 - x0))
  record "$key.achieved_rate" "$(awk -v b=$((rate * seconds)) -v ms="$(summary_field flood_ms)" \
    'BEGIN { printf "%.0f", b * 1000 / ms }')"
  case $peer in
    portwatch) record "$key.intact" "$(log_intact "$WORK/ghc" portwatch)" ;;
    picocom | minicom) record "$key.intact" "$(log_intact "$WORK/peer.log" "$peer")" ;;
  esac
}

measure_memory() {
  local peer=$1 rate=$2 seconds=$3
  local first_kb=500
  start_flood $((rate * seconds)) "$rate" 10
  start_xvfb
  start_peer "$peer" script
  sleep 1
  local samples="$WORK/samples" reset_us
  reset_us=$(now_us)
  reset_device
  while kill -0 "$SIM_PID" 2>/dev/null; do
    echo "$(now_us) $(memory_kb "$PEER_PID" VmHWM)" >>"$samples"
    sleep 0.2
    [ $SECONDS -lt $((seconds * 4 + 120)) ] || fail "the flood did not end"
  done
  wait_flood_end
  kill -0 "$PEER_PID" || fail "$peer ended during the flood"
  local mem_first mem_end
  read -r mem_first mem_end < <(awk -v r="$reset_us" -v first_us=$((first_kb * 1024 * 1000000 / rate)) '
    $1 >= r + first_us && m0 == "" { m0 = $2 }
    { m1 = $2 }
    END { printf "%s %s\n", m0 == "" ? -1 : m0, m1 }' "$samples")
  record "peer.$peer.memory.hwm_first_kb" "$mem_first"
  record "peer.$peer.memory.hwm_end_kb" "$mem_end"
  record "peer.$peer.memory.achieved_rate" "$(awk -v b=$((rate * seconds)) \
    -v ms="$(summary_field flood_ms)" 'BEGIN { printf "%.0f", b * 1000 / ms }')"
}

# Counted as the programs' wait is: the same two windows from the moment the
# peer has the port open, perf's task clock and context switches.
measure_idle() {
  local peer=$1 seconds=$2
  start_sim --scenario normal --out "$WORK/received.hex"
  start_xvfb
  start_peer "$peer" script
  measure_quiet "$PEER_PID" "$seconds" "$(now_us)" "peer.$peer.idle"
}

case $mode in
  side) measure_side "$2" "$3" "$4" "$5" "$6" ;;
  memory) measure_memory "$2" "$3" "$4" ;;
  idle) measure_idle "$2" "$3" ;;
  *)
    fail "usage: peers.sh side PROGRAM RATE SECONDS SLICE_MS TAG | memory PEER RATE SECONDS" \
      "| idle PEER SECONDS"
    ;;
esac
