#!/usr/bin/env bash
# The frames the window manager (openbox) gives the windows, read from the
# X server: the main window is of a fixed size (its size hints' minimum is
# its maximum, and neither maximise nor resize is allowed), and the box asks
# for no minimise or maximise box, is not resizable, and is wide enough for
# the frame to draw its whole title "Information": the caption's ink in the
# box's title bar is as wide as that of the same caption in a wide frame.
source "$(dirname "$0")/lib.sh"
begin_e2e xwininfo xprop import

# A property of window $1 as xprop prints it.
property() { xprop -id "$1" "$2" 2>/dev/null || true; }

# Fails unless window $1 (named $2) has a fixed size of $3 by $4 in its hints.
expect_fixed_size() {
  local hints
  hints=$(property "$1" WM_NORMAL_HINTS)
  grep -q "minimum size: $3 by $4" <<<"$hints" && grep -q "maximum size: $3 by $4" <<<"$hints" ||
    fail "$CASE: $2's size hints are not $3 by $4 at least and at most: $hints"
}

# Fails if window $1 (named $2) allows action $3 (MAXIMIZE, RESIZE, ...).
expect_not_allowed() {
  local actions
  actions=$(property "$1" _NET_WM_ALLOWED_ACTIONS)
  [ -n "$actions" ] || fail "$CASE: $2 has no allowed actions yet"
  ! grep -q "_NET_WM_ACTION_$3" <<<"$actions" || fail "$CASE: $2 allows $3: $actions; $(property "$1" WM_NORMAL_HINTS | tr -s "\n\t" "  "); $(property "$1" _MOTIF_WM_HINTS)"
}

# The title bar of window $1's frame as a PPM in $2: the rows between the
# frame's top border and the client area.
title_bar() {
  local info x y w extents l r t b
  info=$(xwininfo -id "$1") || return 1
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  extents=$(property "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
  [ -n "$extents" ] || return 1
  read -r l r t b <<<"$extents"
  [ "$t" -gt 4 ] || return 1
  import -window root -depth 8 -crop "$((w + l + r))x$((t - 2))+$((x - l))+$((y - t + 1))" "ppm:$2"
}

# How wide the caption in window $1's title bar is, in pixels.
caption_ink() {
  title_bar "$1" "$WORK/bar.ppm" && /usr/bin/python3 "$E2E_DIR/title_ink.py" "$WORK/bar.ppm"
}

start_wm
for program in imageloader portwatch; do
  begin_case "$program"
  if [ "$program" = imageloader ]; then
    # No logo.hex: the loader's request for it brings up the box with one of
    # the shortest texts, "FILE open Error", so the title sets its width.
    start_sim --scenario normal --erase "$(erase_byte_of "$program")"
    start_namespace
  else
    start_namespace absent
  fi
  launch_program "$program"
  window=$(main_window "$program")
  expect_centred "$window" "the main window"
  wait_for 5 test -n "$(property "$window" _NET_WM_ALLOWED_ACTIONS | grep ACTION)" ||
    fail "$CASE: the window manager allowed the main window nothing"
  expect_fixed_size "$window" "the main window" 650 497
  expect_not_allowed "$window" "the main window" MAXIMIZE
  expect_not_allowed "$window" "the main window" RESIZE
  echo "ok: $CASE: the main window is 650 by 497 at least and at most; no maximise, no resize"

  if [ "$program" = imageloader ]; then
    start_then_reset "$window" "$program"
    box=$(wait_window_of "$PROGRAM_PID" Information 30)
    # Under wine the frame Windows reckons with is not openbox's, and the
    # place is not what this test is about.
    if [ -z "${WINE_BIN_DIR:-}" ]; then expect_centred "$box" "the box"; fi
    wait_for 5 test -n "$(property "$box" _NET_FRAME_EXTENTS | grep -F '=')" ||
      fail "$CASE: the box has no frame"
    expect_not_allowed "$box" "the box" MAXIMIZE
    expect_not_allowed "$box" "the box" RESIZE
    # What the box asks of any window manager (Motif's hints: flags,
    # functions, decorations): functions given, and none of them or of the
    # decorations a minimise or a maximise box. openbox keeps a minimise
    # button on every dialog whatever the hints say.
    read -r flags functions decorations _ <<<"$(property "$box" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ',')"
    [ $((flags & 1)) -ne 0 ] && [ $((functions & 0x18)) -eq 0 ] && [ $((decorations & 0x60)) -eq 0 ] ||
      fail "$CASE: the box's Motif hints ask for a minimise or maximise box: $flags $functions $decorations"
    width=$(xwininfo -id "$box" | awk '/Width:/ { print $2 }')
    caption_drawn() { [ "$(caption_ink "$box")" -gt 0 ]; }
    wait_for 5 caption_drawn || fail "$CASE: no caption in the box's title bar"
    box_ink=$(caption_ink "$box")
    press_enter "$box"
    wait_for 10 not test -n "$(find_window_of "$PROGRAM_PID" Information)" || fail "$CASE: the box did not close"

    # The same caption in the main window's wide frame, drawn whole.
    xdotool set_window --name Information "$window"
    wait_for 5 bash -c 'xprop -id "$1" _NET_WM_VISIBLE_NAME | grep -q "\"Information\""' _ "$window" ||
      fail "$CASE: the window manager did not take the caption"
    whole_ink() { [ "$(caption_ink "$window")" = "$box_ink" ]; }
    wait_for 5 whole_ink ||
      fail "$CASE: the box, $width px wide, shows $box_ink px of its title; the whole title is $(caption_ink "$window") px"
    echo "ok: $CASE: the box, $width px wide, draws its whole title ($box_ink px), asks for no minimise or maximise box and allows no maximise or resize"
  fi

  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
done
