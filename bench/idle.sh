#!/usr/bin/env bash
# The bench's long wait: PROGRAM armed ("Start" pressed), the port open and
# nothing arriving. Records the CPU share and, where perf works, the
# program's context switches per second (its wake-ups), over two windows of
# SECONDS each: from 2 s after Start, which takes in the caret's blinking
# until it rests 10 s after the click, and steady, from 12 s after Start, the
# caret at rest (idle.PROGRAM.steady.*). WHILE may name another wait instead:
# "unarmed" (port open, "Start" not pressed; the windows count from the
# window's appearance) or "lost" (the device gone, the program trying to open
# the port again; from the loss); their figures are recorded as
# idle.PROGRAM.WHILE.*.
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
measure_quiet "$PROGRAM_PID" "$seconds" "$(now_us)" "$key"
