#!/usr/bin/env bash
# The bench's long wait: PROGRAM armed ("Start" pressed), the port open and
# nothing arriving, for SECONDS. Records the CPU share and, where perf works,
# the program's context switches per second (its wake-ups).
#
#   idle.sh portwatch|imageloader SECONDS
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
program=$1 seconds=$2

start_sim --scenario normal --out "$WORK/received.hex"
start_xvfb
start_program "$program"
window=$(wait_window "$(title_of "$program")")
click_control "$window" "$([ "$program" = portwatch ] && echo 16 || echo 144)" 16 105 49 # Start
sleep 2
t0=$(now_us)
c0=$(cpu_ms "$PROGRAM_PID")
if perf stat -x, -e task-clock,context-switches -o "$WORK/perf.csv" -p "$PROGRAM_PID" \
  -- sleep "$seconds" 2>/dev/null; then
  switches=$(awk -F, '$3 == "context-switches" { print $1 }' "$WORK/perf.csv")
else
  sleep "$seconds"
  switches=
fi
c1=$(cpu_ms "$PROGRAM_PID")
t1=$(now_us)
kill -0 "$PROGRAM_PID" || fail "$program ended while waiting"
record "idle.$program.seconds" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')"
record "idle.$program.cpu_percent" "$(awk -v c=$((c1 - c0)) -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", c * 1000 / (b - a) * 100 }')"
if [[ $switches =~ ^[0-9]+$ ]]; then
  record "idle.$program.wakeups_per_s" "$(awk -v n="$switches" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')"
fi
