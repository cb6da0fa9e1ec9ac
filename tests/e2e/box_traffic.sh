#!/usr/bin/env bash
# A box stays open while the device keeps talking. imageloader's fourth erase
# attempt brings up its box; the loader goes on asking to erase for
# BOX_SECONDS (default 10; the long run is BOX_SECONDS=60), and every prompt
# is answered from inside the box's loop; then the image goes out, its
# completion box on top of the first. The program neither spins nor grows,
# both boxes close on Enter, and the image arrived exactly.
source "$(dirname "$0")/lib.sh"
require_root

BOX_SECONDS=${BOX_SECONDS:-10}
# Each erase prompt takes the loader's pause after the answer and a little
# more: enough of them keep the box open at least BOX_SECONDS.
THINK_MS=200
prompts=$((4 + BOX_SECONDS * 1000 / THINK_MS))

image=$(image_of imageloader)
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
start_xvfb
start_sim --scenario erase-fails --erase-prompts "$prompts" --think-ms "$THINK_MS" \
  --erase "$(erase_byte_of imageloader)" --out "$WORK/received.hex"
start_namespace
launch_program imageloader
window=$(main_window imageloader)
start_then_reset "$window" imageloader

wait_window_of "$PROGRAM_PID" Information 20 >/dev/null
opened=$SECONDS
idle_kb=$(memory_kb "$PROGRAM_PID" VmRSS)
cpu_before=$(cpu_seconds "$PROGRAM_PID")
while kill -0 "$SIM_PID" 2>/dev/null; do
  [ -n "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "the box closed by itself"
  [ $((SECONDS - opened)) -lt $((BOX_SECONDS * 3 + 30)) ] || fail "the device is still talking"
  sleep 1
done
open_for=$((SECONDS - opened))
cpu=$(awk -v b="$cpu_before" -v a="$(cpu_seconds "$PROGRAM_PID")" 'BEGIN { printf "%.2f", a - b }')
wait_sim_exit 10
expect_sim_ok
[ "$(summary_field unexpected)" = 0 ] || fail "the device saw unexpected bytes"
# Every erase prompt, the first one, "L" and the image were answered.
[ "$(summary_field reactions)" -eq $((prompts + 3)) ] ||
  fail "not every prompt was answered: $(tail -n 1 "$WORK/sim.out")"
[ "$open_for" -ge "$BOX_SECONDS" ] || fail "the box was open only ${open_for}s"
records_sent "$WORK/$image" imageloader >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the device received another image"

# Within 25% of one core, and no growth to speak of.
below "$cpu" "$(awk -v s="$open_for" 'BEGIN { print s / 4 }')" ||
  fail "the program used ${cpu}s of CPU in the ${open_for}s the box was open"
hwm_kb=$(memory_kb "$PROGRAM_PID" VmHWM)
asan_build || [ $((hwm_kb - idle_kb)) -lt 16384 ] ||
  fail "memory grew from $idle_kb kB to a peak of $hwm_kb kB"

boxes() { xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name '^Information$'; }
[ "$(boxes | wc -l)" -eq 2 ] || fail "expected the erase box and the completion box, saw $(boxes | wc -l)"
# The newer box first: the older one waits under it.
for left in 1 0; do
  box=$(boxes | tail -n 1)
  press_enter "$box"
  wait_for 5 bash -c '[ "$(xdotool search --all --onlyvisible --pid "$1" --name "^Information\$" |
    wc -l)" -eq "$2" ]' _ "$PROGRAM_PID" "$left" || fail "a box did not close on Enter"
done
click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the program"
echo "ok: box open ${open_for}s over $prompts erase prompts and the image; ${cpu}s CPU;" \
  "RSS $idle_kb kB, peak $hwm_kb kB"
