#!/usr/bin/env bash
# The device vanishes (the line hangs up): in the middle of the image, where
# the transfer error box must come up, and while no transfer runs (idle, or
# armed and waiting for prompts), where no box may. Either way no crash, no
# core spinning, the port closed and its lock file gone, and the window still
# answers: typing (each send now reports 0) and the buttons, "Quit" last.
source "$(dirname "$0")/lib.sh"
begin_e2e

# program, when
cases=(
  "portwatch   image"
  "imageloader image"
  "portwatch   idle"
  "imageloader armed"
)
for entry in "${cases[@]}"; do
  read -r program when <<<"$entry"
  begin_case "$program-$when"
  cp "$E2E_DIR/fixtures/large.hex" "$WORK/$(image_of "$program")"
  if [ "$when" = image ]; then
    start_sim --scenario vanish --until-quiet 1500 --out "$WORK/received.hex"
  else
    start_sim --scenario normal --answer-timeout 60000 --out "$WORK/received.hex"
  fi
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  wait_for 30 holds_com1 "$PROGRAM_PID" || fail "$CASE: the program did not open COM1"

  case $when in
    image)
      start_then_reset "$window" "$program"
      wait_sim_exit 60
      [ "$SIM_STATUS" -eq 3 ] || fail "$CASE: loadersim did not vanish: $(tail -n 1 "$WORK/sim.out")"
      wait_window_of "$PROGRAM_PID" Information 30 >/dev/null
      cpu=$(cpu_over "$PROGRAM_PID" 2)
      below "$cpu" 0.3 || fail "$CASE: the program spun a core with the box open: ${cpu}s of CPU in 2 s"
      answer_box "Transfer Error" 30
      ;;
    idle)
      # The banner is shown; the unanswered prompt keeps the device waiting.
      reset_device
      sleep 1
      kill -KILL "$SIM_PID"
      ;;
    armed)
      press_start "$window" "$program"
      kill -KILL "$SIM_PID"
      ;;
  esac

  # The next poll finds the device gone. A vanished pseudo-terminal may no
  # longer show as COM1 among the program's files, so the lock file, removed
  # when the program closes the port, tells as well.
  wait_for 30 lets_go_of_com1 "$PROGRAM_PID" || fail "$CASE: the port stayed open after the device went"
  wait_for 30 not com1_locked || fail "$CASE: the lock file outlived the port"
  if [ "$when" != image ]; then
    sleep 1
    [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a box came up though no transfer ran"
  fi
  cpu=$(cpu_over "$PROGRAM_PID" 2)
  below "$cpu" 0.3 || fail "$CASE: the program spun a core after the device vanished: ${cpu}s in 2 s"

  click_console "$window"
  xdotool type --delay 20 "anyone there"
  xdotool key Return
  if [ "$program" = portwatch ]; then
    click_button "$window" portwatch "Open File"
    wait_for 30 test -e "$WORK/ghc" || fail "$CASE: the window no longer answers"
  fi
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: port closed, idle CPU ${cpu}s in 2 s, the window answered to the end"
done
