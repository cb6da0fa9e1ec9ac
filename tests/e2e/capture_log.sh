#!/usr/bin/env bash
# portwatch's capture log: "Open File", a flood of device output on the idle
# console, "Close File". "ghc" must hold every line shown, byte for byte.
source "$(dirname "$0")/lib.sh"
require_root

start_xvfb
start_sim --scenario flood --flood-bytes 200000 --flood-log "$WORK/flood.log" \
  --answer-timeout 10000 --out "$WORK/received.hex"
start_namespace
launch_program portwatch
window=$(main_window portwatch)
echo "stale contents" >"$WORK/ghc"
click_button "$window" portwatch "Open File"
wait_for 30 test ! -s "$WORK/ghc" || fail "Open File did not truncate ghc"
reset_device

# Not armed: the tool shows and logs everything and answers nothing, so the
# simulated loader gives up waiting at its first prompt.
wait_sim_exit 90
expected="$WORK/expected.ghc"
{
  printf 'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'
  cat "$WORK/flood.log"
  printf 'Boot vmfltot v1.4\r\n'
} >"$expected"
wait_for 30 cmp -s "$expected" "$WORK/ghc" || {
  cmp "$expected" "$WORK/ghc" || true
  fail "ghc does not hold exactly the lines shown"
}

click_button "$window" portwatch "Close File"
click_button "$window" portwatch "Open File" # again: it truncates
wait_for 30 test ! -s "$WORK/ghc" || fail "a second Open File did not truncate ghc"
echo "ok: ghc holds $(wc -c <"$expected") bytes exactly"
