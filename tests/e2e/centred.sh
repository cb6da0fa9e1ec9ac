#!/usr/bin/env bash
# Under a window manager, the main window of each program and the box are
# centred on the screen as a whole, frame and caption included, not only
# their client area.
source "$(dirname "$0")/lib.sh"
begin_e2e xwininfo xprop
start_wm
screen_centre="512 384" # of Xvfb's 1024 x 768 screen

# The centre of window $1's frame: its client area on the screen, widened by
# the frame extents the window manager gives it. Empty until it has a frame.
frame_centre() {
  local x y w h extents l r t b
  x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $4 }')
  w=$(xwininfo -id "$1" | awk '/Width:/ { print $2 }')
  h=$(xwininfo -id "$1" | awk '/Height:/ { print $2 }')
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
  [ -n "$extents" ] || return 0
  read -r l r t b <<<"$extents"
  echo "$((x - l + (w + l + r) / 2)) $((y - t + (h + t + b) / 2))"
}

# True when window $1's frame is centred on the screen within two pixels.
frame_centred() {
  local centre
  centre=$(frame_centre "$1")
  [ -n "$centre" ] || return 1
  awk -v c="$centre" -v s="$screen_centre" 'BEGIN {
    split(c, a, " "); split(s, b, " ")
    dx = a[1] - b[1]; dy = a[2] - b[2]
    exit !(dx <= 2 && dx >= -2 && dy <= 2 && dy >= -2)
  }'
}

expect_centred() {
  local window=$1 what=$2
  # The window manager puts the frame round the window shortly after it maps.
  wait_for 5 frame_centred "$window" ||
    fail "$CASE: $what is off centre: its frame's centre is at $(frame_centre "$window"), the screen's at $screen_centre"
  echo "ok: $CASE: $what centred, frame included"
}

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
