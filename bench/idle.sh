#!/usr/bin/env bash
# The bench's long wait: PROGRAM armed ("Start" pressed), the port open and
# nothing arriving, for SECONDS. Records the CPU share and, where perf works,
# the program's context switches per second (its wake-ups). WHILE may name
# another wait instead: "unarmed" (port open, "Start" not pressed) or "lost"
# (the device gone, the program trying to open the port again); their
# figures are recorded as idle.PROGRAM.WHILE.*.
#
#   idle.sh portwatch|imageloader SECONDS [armed|unarmed|lost]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
program=$1 seconds=$2 while=${3:-armed}
key="idle.$program"
[ "$while" = armed ] || key="idle.$program.$while"

start_sim --scenario normal --out "$WORK/received.hex"
start_xvfb
start_namespace
launch_program "$program"
window=$(main_window "$program")
case $while in
  armed) click_button "$window" "$program" Start ;;
  unarmed) ;;
  lost) kill "$SIM_PID" ;;
  *) fail "no such wait: $while" ;;
esac
sleep 2
t0=$(now_us)
c0=$(cpu_ms "$PROGRAM_PID")
if perf stat -x, -e task-clock,context-switches -o "$WORK/perf.csv" -p "$PROGRAM_PID" \
  -- sleep "$seconds" 2>/dev/null; then
  switches=$(awk -F, '$3 == "context-switches" { print $1 }' "$WORK/perf.csv")
  task_ms=$(awk -F, '$3 == "task-clock" { print $1 }' "$WORK/perf.csv")
else
  sleep "$seconds"
  switches= task_ms=
fi
c1=$(cpu_ms "$PROGRAM_PID")
t1=$(now_us)
kill -0 "$PROGRAM_PID" || fail "$program ended while waiting"
record "$key.seconds" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')"
# perf's task clock where it ran: /proc counts in whole ticks, too coarse
# for a program that hardly runs.
if [[ $task_ms =~ ^[0-9.]+$ ]]; then
  record "$key.cpu_percent" "$(awk -v c="$task_ms" -v s="$seconds" 'BEGIN { printf "%.4f", c / (s * 1000) * 100 }')"
else
  record "$key.cpu_percent" "$(awk -v c=$((c1 - c0)) -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", c * 1000 / (b - a) * 100 }')"
fi
if [[ $switches =~ ^[0-9]+$ ]]; then
  record "$key.wakeups_per_s" "$(awk -v n="$switches" -v s="$seconds" 'BEGIN { printf "%.2f", n / s }')"
fi
