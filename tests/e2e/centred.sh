#!/usr/bin/env bash
# Under a window manager, the main window of each program and the box are
# centred on the screen as a whole, frame and caption included, not only
# their client area.
source "$(dirname "$0")/lib.sh"
begin_e2e xwininfo xprop
start_wm
for program in imageloader portwatch; do
  begin_case "$program"
  start_namespace absent
  launch_program "$program"
  window=$(main_window "$program")
  expect_centred "$window" "the main window"

  if [ "$program" = portwatch ]; then
    # A capture file that cannot be created brings up the box.
    mkdir "$WORK/ghc"
    click_button "$window" portwatch "Open File"
    box=$(wait_window_of "$PROGRAM_PID" Information 10)
    expect_centred "$box" "the box"
  fi
done
