#!/usr/bin/env bash
# The operator closes the main window from the window manager (its close
# button) while a box is open: the program must end cleanly, with exit status
# 0. Without a box first, to show the request itself gets through; then with
# the box of a failed "Open File" and with the completion box, which is open
# inside the receive handler.
source "$(dirname "$0")/lib.sh"
begin_e2e
start_wm
caption=$(caption_of portwatch)
image=$(image_of portwatch)

for name in no-box open-file-box completion-box; do
  begin_case "$name"
  cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
  start_sim --scenario normal --erase "$(erase_byte_of portwatch)" --until-quiet 1000 --cycles 2 \
    --out "$WORK/received.hex"
  start_namespace
  launch_program portwatch
  window=$(wait_window_of "$PROGRAM_PID" "$caption")
  wait_for 30 holds_com1 "$PROGRAM_PID" || fail "$CASE: the program did not open COM1"
  case $name in
    open-file-box)
      mkdir "$WORK/ghc"
      click_button "$window" portwatch "Open File"
      wait_window_of "$PROGRAM_PID" Information 10 >/dev/null
      ;;
    completion-box)
      start_then_reset "$window" portwatch
      wait_window_of "$PROGRAM_PID" Information 30 >/dev/null
      ;;
  esac

  close_from_wm "$window"
  if ! wait_exit "$PROGRAM_PID" 10; then
    what="still running 10 s after the close request"
    box=$(find_window_of "$PROGRAM_PID" Information)
    if [ -n "$box" ]; then
      press_enter "$box"
      sleep 2
      if kill -0 "$PROGRAM_PID" 2>/dev/null; then
        what="$what, and still after Enter closed the box, its window $(
          [ -n "$(find_window_of "$PROGRAM_PID" "$caption")" ] && echo shown || echo gone)"
      else
        what="$what; it ended only when Enter closed the box"
      fi
    fi
    fail "$CASE: the program did not end: $what"
  fi
  [ "$EXIT_STATUS" -eq 0 ] || fail "$CASE: the program ended with status $EXIT_STATUS"
  echo "ok: $CASE: the close request ended the program with status 0"
done
