# shellcheck shell=bash
# The end-to-end tests' steps: the harness that the bench, the demo and the
# soak share (tests/support/harness.sh). A test sources this file with
# BIN_DIR set to the build's bin/ folder, then begins with begin_e2e (root,
# the tools it needs, a display of its own).
# shellcheck source=../support/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"

# --- Where windows stand: Xvfb's 1024 x 768 screen, frames by the window
# manager.
SCREEN_CENTRE="512 384"

# The centre of window $1's frame: its client area on the screen, widened by
# the frame extents the window manager gives it. Empty until it has a frame.
# Needs xwininfo and xprop (begin_e2e xwininfo xprop).
frame_centre() {
  local info x y w h extents l r t b
  info=$(xwininfo -id "$1" 2>/dev/null) || return 0
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  h=$(awk '/Height:/ { print $2 }' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
  [ -n "$extents" ] || return 0
  read -r l r t b <<<"$extents"
  echo "$((x - l + (w + l + r) / 2)) $((y - t + (h + t + b) / 2))"
}

# True when window $1's frame is centred on the screen within two pixels.
frame_centred() {
  local centre
  centre=$(frame_centre "$1")
  [ -n "$centre" ] || return 1
  awk -v c="$centre" -v s="$SCREEN_CENTRE" 'BEGIN {
    split(c, a, " "); split(s, b, " ")
    dx = a[1] - b[1]; dy = a[2] - b[2]
    exit !(dx <= 2 && dx >= -2 && dy <= 2 && dy >= -2)
  }'
}

# Window $1, named $2 in the messages, is centred with its frame: the window
# manager puts the frame round it shortly after it maps.
expect_centred() {
  local window=$1 what=$2
  wait_for 5 frame_centred "$window" ||
    fail "${CASE:+$CASE: }$what is off centre: its frame's centre is at $(frame_centre "$window"), the screen's at $SCREEN_CENTRE"
  echo "ok: ${CASE:+$CASE: }$what centred, frame included"
}
