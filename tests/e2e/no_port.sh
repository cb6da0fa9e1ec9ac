#!/usr/bin/env bash
# COM1 missing: no /dev/ttyS0 at all, a file there that is no serial port, or
# /dev/null. The program comes up all the same, takes typing and "Start"
# without a crash or a spinning core, holds neither the port nor its lock,
# still answers the operator, and "Quit" ends it. Under wine the reason it
# gives says that the port is tried again, as it is.
source "$(dirname "$0")/lib.sh"
begin_e2e

# program, COM1
cases=(
  "imageloader absent"
  "portwatch   absent"
  "portwatch   not-tty"
  "imageloader null"
)
for entry in "${cases[@]}"; do
  read -r program com1 <<<"$entry"
  begin_case "$program-$com1"
  if [ "$com1" = not-tty ]; then
    : >"$WORK/not-a-port"
    com1="$WORK/not-a-port"
  elif [ "$com1" = null ]; then
    com1=/dev/null
  fi
  start_namespace "$com1"
  launch_program "$program"
  window=$(main_window "$program")

  click_console "$window"
  xdotool type --delay 20 "hello device"
  xdotool key Return BackSpace Escape
  click_button "$window" "$program" Start
  took_input "$window"
  # A box would come up at once; give it a moment to show.
  sleep 0.5
  kill -0 "$PROGRAM_PID" || fail "$CASE: the program died after typing and Start"
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] ||
    fail "$CASE: a box came up; the status line alone reports this"
  ! holds_com1 "$PROGRAM_PID" || fail "$CASE: the program holds $com1 as its port"
  ! com1_locked || fail "$CASE: a lock file was left for a port that was never opened"
  cpu=$(cpu_over "$PROGRAM_PID" 2)
  below "$cpu" 0.3 || fail "$CASE: the program spun a core without a port: ${cpu}s of CPU in 2 s"
  if [ "$program" = portwatch ]; then
    click_button "$window" portwatch "Open File"
    wait_for 30 test -f "$WORK/ghc" || fail "$CASE: the window no longer answers"
  fi

  if [ -n "${WINE_BIN_DIR:-}" ]; then
    # Windows ends the line with CR LF.
    reason=$(grep -m 1 'cannot open COM1' "$WORK/program.err" | tr -d '\r' || true)
    [[ $reason == *"; trying again every second" ]] ||
      fail "$CASE: the reason does not say the port is tried again: ${reason:-(none)}"
  fi

  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: no port, typing and Start survived, Quit ended it${reason:+ ($reason)}"
done
