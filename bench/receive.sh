#!/usr/bin/env bash
# Device output into portwatch's console and capture log at a fixed rate:
# loadersim prints RATE bytes/s for SECONDS after its banner, either as
# 80-character lines or as runs without any CR (SHAPE lines or nocr). The
# program is not armed and logs to "ghc". A sampler reads the program's CPU
# time and the X server's (each the sum over its threads of what the
# scheduler counted), the program's peak resident memory and the size of ghc
# five times a second. The run has an X server of its own: what it does is
# the program's drawing.
# Records both CPU shares while the flood came in, the peak memory once 500 KB
# and once LATER_KB had been received, the rate loadersim achieved, and
# whether ghc holds every byte sent, in order.
#
#   receive.sh lines|nocr RATE SECONDS TAG [LATER_KB]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
shape=$1 rate=$2 seconds=$3 tag=$4 later_kb=${5:-0}
first_kb=500
bytes=$((rate * seconds))

sim_args=(--flood-bytes "$bytes" --flood-rate "$rate" --flood-log "$WORK/flood.log"
  --answer-timeout 3000 --out "$WORK/received.hex")
if [ "$shape" = lines ]; then
  sim_args+=(--scenario flood --flood-line 80)
else
  sim_args+=(--scenario flood-nocr)
fi
start_sim "${sim_args[@]}"
start_xvfb
start_portwatch_logging
sleep 1

if [ "$shape" = lines ]; then
  flood_lines >"$WORK/expected.ghc"
  flood_end=$((${#BANNER} + $(stat -c %s "$WORK/flood.log")))
else
  # The tool cuts an unfinished line at 4096 bytes, and each piece gets its
  # CR LF in ghc; the closing CR ends the rest, empty or not.
  run=$(($(stat -c %s "$WORK/flood.log") - 2))
  flood_end=$((${#BANNER} + run + 2 * (run / 4096 + 1)))
fi

reset_device
samples="$WORK/samples"
while kill -0 "$SIM_PID" 2>/dev/null || [ "$(stat -c %s "$WORK/ghc")" -lt "$flood_end" ]; do
  read_cpu_ns "$PROGRAM_PID"
  client_ns=$CPU_NS
  read_cpu_ns "$XVFB_PID"
  echo "$(now_us) $client_ns $(stat -c %s "$WORK/ghc") $(memory_kb "$PROGRAM_PID" VmHWM) $CPU_NS" \
    >>"$samples"
  sleep 0.2
  [ $SECONDS -lt $((seconds * 3 + 120)) ] || fail "the flood did not end"
done
wait_flood_end
wait_for 10 test "$(stat -c %s "$WORK/ghc")" -ge "$flood_end" || true

if [ "$shape" = lines ]; then
  if cmp -s "$WORK/expected.ghc" "$WORK/ghc"; then intact=1; else intact=0; fi
else
  # Every byte in order once the line ends are taken out, and no line longer
  # than the tool's cut.
  flood_lines | tr -d '\r\n' >"$WORK/expected.bytes"
  tr -d '\r\n' <"$WORK/ghc" >"$WORK/got.bytes"
  longest=$(tr -d '\r' <"$WORK/ghc" | awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }')
  if cmp -s "$WORK/expected.bytes" "$WORK/got.bytes" && [ "$longest" -le 4096 ]; then
    intact=1
  else
    intact=0
  fi
fi
expected_size=$((flood_end + ${#CLOSING}))
got_size=$(stat -c %s "$WORK/ghc")

# The flood's window: from the first flood byte in ghc to the last.
read -r cpu_share server_share mem_first mem_later < <(awk -v start="${#BANNER}" -v end="$flood_end" \
  -v first=$((first_kb * 1024 + ${#BANNER})) -v later=$((later_kb * 1024 + ${#BANNER})) '
  $3 > start && t0 == "" { t0 = $1; c0 = $2; x0 = $5 }
  $3 >= end && t1 == "" { t1 = $1; c1 = $2; x1 = $5 }
  $3 >= first && m0 == "" { m0 = $4 }
  $3 >= later && m1 == "" { m1 = $4 }
  END {
    share = (t1 > t0) ? (c1 - c0) / 1000 / (t1 - t0) * 100 : -1
    server = (t1 > t0) ? (x1 - x0) / 1000 / (t1 - t0) * 100 : -1
    printf "%.3f %.3f %s %s\n", share, server, (m0 == "" ? -1 : m0), (m1 == "" ? -1 : m1)
  }' "$samples")

record "receive.$tag.bytes" "$bytes"
record "receive.$tag.offered_rate" "$rate"
record "receive.$tag.achieved_rate" "$(awk -v b="$bytes" -v ms="$(summary_field flood_ms)" 'BEGIN { printf "%.0f", b * 1000 / ms }')"
record "receive.$tag.cpu_percent" "$cpu_share"
record "receive.$tag.server_percent" "$server_share"
record "receive.$tag.intact" "$intact"
record "receive.$tag.ghc_bytes" "$got_size"
record "receive.$tag.ghc_expected" "$expected_size"
if [ "$later_kb" -gt 0 ]; then
  record "receive.$tag.hwm_first_kb" "$mem_first"
  record "receive.$tag.hwm_later_kb" "$mem_later"
  record "receive.$tag.later_kb" "$later_kb"
fi
