#!/usr/bin/env bash
# The peers, picocom and CuteCom, on the same kind of pseudo-terminal as the
# programs (loadersim's, at /dev/ttyS0 in a private mount namespace):
#
#   peers.sh receive PEER RATE SECONDS TAG
#       loadersim prints RATE bytes/s of 80-character lines for SECONDS after
#       its banner. Records the peer's CPU share while the flood came in,
#       its peak resident memory once 500 KB and once the whole flood had
#       been sent, and for picocom whether its log holds every byte in order.
#   peers.sh idle PEER SECONDS
#       the port open and nothing arriving: CPU share and, where perf works,
#       context switches per second, over SECONDS from 2 s after the port
#       opened and as long again from 12 s after (peer.PEER.idle.steady.*),
#       as idle.sh measures the programs.
#
# The flood's window is taken from loadersim's clock (reset, then the flood's
# own duration), since CuteCom keeps no log of its own.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
mode=$1 peer=$2

measure_receive() {
  local rate=$1 seconds=$2 tag=$3
  local bytes=$((rate * seconds)) first_kb=500
  start_sim --scenario flood --flood-line 80 --flood-bytes "$bytes" --flood-rate "$rate" \
    --flood-log "$WORK/flood.log" --answer-timeout 3000 --out "$WORK/received.hex"
  start_xvfb
  start_peer "$peer"
  sleep 1
  local samples="$WORK/samples" reset_us
  reset_us=$(now_us)
  reset_device
  while kill -0 "$SIM_PID" 2>/dev/null; do
    echo "$(now_us) $(cpu_ms "$PEER_PID") $(memory_kb "$PEER_PID" VmHWM)" >>"$samples"
    sleep 0.2
    [ $SECONDS -lt $((seconds * 4 + 120)) ] || fail "the flood did not end"
  done
  wait_flood_end
  kill -0 "$PEER_PID" || fail "$peer ended during the flood"
  local flood_ms
  flood_ms=$(summary_field flood_ms)
  # From a second into the flood to half a second before its end; memory
  # once 500 KB had been sent, and at the end.
  read -r share mem_first mem_end < <(awk -v r="$reset_us" -v ms="$flood_ms" \
    -v first_us=$((first_kb * 1024 * 1000000 / rate)) '
    $1 >= r + 1000000 && t0 == "" { t0 = $1; c0 = $2 }
    $1 <= r + ms * 1000 - 500000 { t1 = $1; c1 = $2 }
    $1 >= r + first_us && m0 == "" { m0 = $3 }
    { m1 = $3 }
    END { printf "%.3f %s %s\n", (t1 > t0) ? (c1 - c0) * 1000 / (t1 - t0) * 100 : -1, m0 == "" ? -1 : m0, m1 }
  ' "$samples")
  record "peer.$peer.$tag.cpu_percent" "$share"
  record "peer.$peer.$tag.bytes" "$bytes"
  record "peer.$peer.$tag.achieved_rate" "$(awk -v b="$bytes" -v ms="$flood_ms" 'BEGIN { printf "%.0f", b * 1000 / ms }')"
  record "peer.$peer.$tag.hwm_first_kb" "$mem_first"
  record "peer.$peer.$tag.hwm_end_kb" "$mem_end"
  if [ "$peer" = picocom ]; then
    local intact=0
    wait_for 5 test "$(stat -c %s "$WORK/peer.log")" -ge "$((bytes + 61))" || true
    cmp -s "$WORK/peer.log" <(printf 'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'
      cat "$WORK/flood.log"
      printf 'Boot vmfltot v1.4\r\n') && intact=1
    record "peer.$peer.$tag.intact" "$intact"
  fi
}

# Counted as the programs' wait is: the same two windows from the moment the
# peer has the port open, perf's task clock and context switches.
measure_idle() {
  local seconds=$1
  start_sim --scenario normal --out "$WORK/received.hex"
  start_xvfb
  start_peer "$peer"
  measure_quiet "$PEER_PID" "$seconds" "$(now_us)" "peer.$peer.idle"
}

case $mode in
  receive) measure_receive "$3" "$4" "$5" ;;
  idle) measure_idle "$3" ;;
  *) fail "usage: peers.sh receive PEER RATE SECONDS TAG | idle PEER SECONDS" ;;
esac
