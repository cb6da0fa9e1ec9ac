#!/usr/bin/env bash
# Floods of device output on portwatch's idle console: binary noise (every
# byte value, CR, LF and NUL among them) and a run without any CR. The
# program lives through it, memory stays bounded (not checked under
# AddressSanitizer), the window keeps answering (Open File in the middle of
# the flood), and from then on "ghc" holds every line exactly: the bytes
# between CRs less LF and NUL, a line that grows too long cut into pieces.
#
# FLOOD_BYTES sets the size of each flood. The programs take at most 2048
# bytes per 50 ms poll, about 40 KB/s, so the default is small; for the long
# run: FLOOD_BYTES=104857600 (noise) and 10485760 (no CR), about 45 and 5
# minutes. FLOOD_CASES picks the cases (default: "noise no-cr"), FLOOD_SEED
# the noise.
source "$(dirname "$0")/lib.sh"
require_root

FLOOD_BYTES=${FLOOD_BYTES:-300000}
# Seed 154 puts, 113 KB in, a line that ends in A2 E8: a pair the C library's
# CP949 converter takes in whole and still rejects.
FLOOD_SEED=${FLOOD_SEED:-154}
FLOOD_CASES=${FLOOD_CASES:-noise no-cr}
# Peak resident memory may grow this much over the idle program's.
FLOOD_RSS_GROWTH_KB=${FLOOD_RSS_GROWTH_KB:-65536}
# The longest line the programs assemble before they cut it.
LINE_CAP=4096
start_xvfb

# What ghc holds for a device output on stdin.
lines_of() {
  CAP=$LINE_CAP perl -0777 -ne '
    my $cap = $ENV{CAP};
    tr/\n\0//d;
    my @lines = split /\r/, $_, -1;
    pop @lines;  # what follows the last CR is no line yet
    for my $line (@lines) {
      while (length($line) >= $cap) { print substr($line, 0, $cap, ""), "\r\n"; }
      print $line, "\r\n";
    }
  '
}

for name in $FLOOD_CASES; do
  case $name in
    noise) scenario=flood-noise ;;
    no-cr) scenario=flood-nocr ;;
    *) fail "no flood case $name" ;;
  esac
  begin_case "$name"
  start_sim --scenario "$scenario" --flood-bytes "$FLOOD_BYTES" --flood-seed "$FLOOD_SEED" \
    --flood-log "$WORK/flood.log" --answer-timeout 2000 --out "$WORK/received.hex"
  start_namespace
  launch_program portwatch
  window=$(main_window portwatch)
  sleep 1
  idle_kb=$(memory_kb "$PROGRAM_PID" VmRSS)
  cpu_before=$(cpu_seconds "$PROGRAM_PID")
  started=$SECONDS
  reset_device

  # Not armed: the loader gives up at its first prompt, after the flood.
  half=$((FLOOD_BYTES / 40000 / 2 + 1))
  opened=
  max_kb=$idle_kb
  while kill -0 "$SIM_PID" 2>/dev/null; do
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
      status=0
      wait "$PROGRAM_PID" || status=$?
      fail "$CASE: the program died $((SECONDS - started)) s into the flood (status $status)"
    fi
    kb=$(memory_kb "$PROGRAM_PID" VmRSS)
    [ "$kb" -gt "$max_kb" ] && max_kb=$kb
    if [ -z "$opened" ] && [ $((SECONDS - started)) -ge "$half" ]; then
      click_button "$window" portwatch "Open File"
      clicked=$(date +%s%N)
      wait_for 5 test -e "$WORK/ghc" || fail "$CASE: the window did not answer in the flood"
      opened=$((($(date +%s%N) - clicked) / 1000000))
    fi
    sleep 1
  done
  wait_sim_exit 10
  seconds=$((SECONDS - started))
  grep -q "no answer to 'Boot vmfltot v1.4'" "$WORK/sim.err" ||
    fail "$CASE: the flood did not run to its end: $(tail -n 1 "$WORK/sim.out")"
  [ -n "$opened" ] || fail "$CASE: the flood was over before Open File"
  kill -0 "$PROGRAM_PID" || fail "$CASE: the program died in the flood"
  cpu=$(awk -v b="$cpu_before" -v a="$(cpu_seconds "$PROGRAM_PID")" 'BEGIN { printf "%.1f", a - b }')
  hwm_kb=$(memory_kb "$PROGRAM_PID" VmHWM)
  asan_build || [ $((hwm_kb - idle_kb)) -lt "$FLOOD_RSS_GROWTH_KB" ] ||
    fail "$CASE: memory grew from $idle_kb kB to a peak of $hwm_kb kB"

  { printf 'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'; cat "$WORK/flood.log"
    printf 'Boot vmfltot v1.4\r\n'; } | lines_of >"$WORK/expected.ghc"
  size=$(stat -c %s "$WORK/ghc")
  [ "$size" -gt 0 ] || fail "$CASE: nothing was logged after Open File"
  tail -c "$size" "$WORK/expected.ghc" | cmp -s - "$WORK/ghc" ||
    fail "$CASE: ghc is not exactly the lines shown after Open File"
  total=$(stat -c %s "$WORK/expected.ghc")
  [ "$size" -eq "$total" ] ||
    [ "$(od -An -tx1 -j "$((total - size - 1))" -N 1 "$WORK/expected.ghc" | tr -d ' ')" = 0a ] ||
    fail "$CASE: ghc starts inside a line"

  cpu_idle=$(cpu_over "$PROGRAM_PID" 2)
  below "$cpu_idle" 0.3 || fail "$CASE: the program spun a core after the flood: ${cpu_idle}s in 2 s"
  click_button "$window" portwatch Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: $FLOOD_BYTES bytes in ${seconds}s, ${cpu}s CPU; RSS $idle_kb kB idle," \
    "max $max_kb kB, peak $hwm_kb kB; Open File answered in ${opened} ms; ghc $size bytes exact"
done
