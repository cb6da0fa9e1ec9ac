#!/usr/bin/env bash
# A device that keeps sending behind nested boxes. imageloader has no image,
# so each of loadersim's 16 "Download Now" prompts opens a "FILE open Error"
# box on top of the last, as deep as the program nests them. With all 16
# open the device floods, as fast as the line takes it, FLOOD_SECONDS
# (default 60) of CRs and as long of text lines. The program holds its
# reading instead of piling the bytes up: its memory stays flat. Then every
# box closes on Enter, and the line the device prints after the flood is
# answered.
source "$(dirname "$0")/lib.sh"
require_root

FLOOD_SECONDS=${FLOOD_SECONDS:-60}
BOXES=16
# Growth of resident memory allowed from the 16 open boxes on.
GROWTH_KB=10240

start_xvfb
start_sim --scenario box-flood --flood-ms $((FLOOD_SECONDS * 1000)) --think-ms 300 \
  --erase "$(erase_byte_of imageloader)" --answer-timeout 90000 --settle-ms 500 --out "$WORK/received.hex"
start_namespace
launch_program imageloader
window=$(main_window imageloader)
start_then_reset "$window" imageloader

boxes() { xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name '^Information$' || true; }
open_boxes() { boxes | grep -c . || true; }
wait_for 30 bash -c '[ "$(xdotool search --all --onlyvisible --pid "$1" --name "^Information\$" |
  wc -l)" -ge "$2" ]' _ "$PROGRAM_PID" "$BOXES" || fail "only $(open_boxes) boxes opened"
sleep 0.5
[ "$(open_boxes)" -eq "$BOXES" ] || fail "expected $BOXES boxes, saw $(open_boxes)"
base_kb=$(memory_kb "$PROGRAM_PID" VmRSS)
started=$SECONDS

max_kb=$base_kb
until grep -q "floods over" "$WORK/sim.err"; do
  kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program died $((SECONDS - started)) s into the flood"
  kill -0 "$SIM_PID" 2>/dev/null || fail "loadersim ended in the flood: $(tail -n 1 "$WORK/sim.out")"
  [ $((SECONDS - started)) -lt $((FLOOD_SECONDS * 2 + 30)) ] || fail "the floods did not end"
  kb=$(memory_kb "$PROGRAM_PID" VmRSS)
  [ "$kb" -gt "$max_kb" ] && max_kb=$kb
  [ "$(open_boxes)" -eq "$BOXES" ] || fail "a box closed by itself in the flood"
  sleep 1
done
flood_s=$((SECONDS - started))
flood_hwm_kb=$(memory_kb "$PROGRAM_PID" VmHWM)
asan_build || [ $((max_kb - base_kb)) -lt $GROWTH_KB ] ||
  fail "resident memory grew from $base_kb kB to $max_kb kB in the flood"

# The newest box first: the older ones wait under it.
for ((left = BOXES - 1; left >= 0; left--)); do
  box=$(boxes | tail -n 1)
  [ -n "$box" ] || fail "no box left to answer with $((left + 1)) to go"
  press_enter "$box"
  wait_for 10 bash -c '[ "$(xdotool search --all --onlyvisible --pid "$1" --name "^Information\$" |
    wc -l)" -le "$2" ]' _ "$PROGRAM_PID" "$left" || fail "a box did not close on Enter ($left left)"
done
sleep 1
[ "$(open_boxes)" -eq 0 ] || fail "$(open_boxes) boxes are open after every box was answered"

wait_sim_exit 60
expect_sim_ok
[ "$(summary_field unexpected)" = 0 ] || fail "the device saw unexpected bytes"
# "Boot vmfltot v1.4" twice, the erase prompt and "Erase OKAY": the line
# after the flood was answered too.
[ "$(summary_field reactions)" -eq 4 ] ||
  fail "the line after the flood was not answered: $(tail -n 1 "$WORK/sim.out")"
end_hwm_kb=$(memory_kb "$PROGRAM_PID" VmHWM)

asan_build || [ $((end_hwm_kb - base_kb)) -lt $GROWTH_KB ] ||
  fail "peak memory reached $end_hwm_kb kB from $base_kb kB with the boxes open"

click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the program"
taken=$(sed -n 's/^loadersim: flood of \(.*\): \([0-9]*\) bytes taken.*/\1 \2/p' "$WORK/sim.err" |
  paste -sd, - | sed 's/,/, /')
echo "ok: $BOXES boxes open through ${flood_s}s of floods (bytes the line took: $taken);" \
  "RSS $base_kb kB with the boxes open, max $max_kb kB in the flood, peak $flood_hwm_kb kB" \
  "then, $end_hwm_kb kB after the boxes closed; every box closed, the line after the flood answered"
