#!/usr/bin/env bash
# Reading back while the device talks, with real X input. The device prints
# about ten lines a second. The operator triple-clicks a line, which also
# becomes the X primary selection, moves the focus away (so that no caret
# blinks in the pictures) and turns the wheel up: for READ_BACK_SECONDS
# (default 30) of chunks the rows in view stay exactly as they were while the
# scroll bar shows the lines still coming, and the selection stays, in the
# primary selection throughout and copied by Ctrl+C after. Wheeled back to
# the bottom, the view follows the device again, and the slider held up
# (a middle press puts it under the pointer) keeps the view still as well. Once the device is quiet, the mouse selects as in an editor:
# a double click takes a word, a triple click a line, a drag past the top or
# the bottom edge scrolls on and selects what it passes, each selection the
# primary selection as a middle-click paste elsewhere would get it.
source "$(dirname "$0")/lib.sh"
begin_e2e xclip import compare perl

READ_BACK_SECONDS=${READ_BACK_SECONDS:-30}
RATE=560 # bytes a second: 62-byte lines, about nine lines a second
# Enough lines to read back, follow again and hold the slider, and fewer than
# the console's 500 rows, which would empty it.
FLOOD_BYTES=$((RATE * (READ_BACK_SECONDS + 20)))

# The console in the window's client area: its rows, left of the scroll bar,
# and the scroll bar (x, y, width, height).
TEXT_AREA="6 150 590 330"
SCROLL_BAR="634 150 12 340"
CONSOLE_X=300

start_sim --scenario flood --flood-rate "$RATE" --flood-line 60 --flood-bytes "$FLOOD_BYTES" \
  --flood-log "$WORK/flood.log" --answer-timeout 120000 --settle-ms 0
start_namespace
launch_program imageloader
window=$(main_window imageloader)

# Saves the part $2 (x y w h) of the window as picture $1.
shoot() {
  local x y w h
  read -r x y w h <<<"$2"
  screenshot "$window" "$WORK/$1.png" -crop "${w}x${h}+${x}+${y}" +repage
}

# Returns once the window has taken the input sent to it and drawn what
# that changed: a second answer to a ping comes after the turn of the loop
# that handled the first one's events, drawing included.
settled() {
  took_input "$window"
  took_input "$window"
}

# The number of pixels in which pictures $1 and $2 differ.
pixels_apart() {
  compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | sed 's/ .*//' || true
}

# The X primary selection and the clipboard, into file $1 of $WORK, line
# ends and all.
primary_into() { xclip -o -selection primary >"$WORK/$1" 2>/dev/null || : >"$WORK/$1"; }
clipboard_into() { xclip -o -selection clipboard >"$WORK/$1" 2>/dev/null || : >"$WORK/$1"; }

# The y of console row $1 from the top of the view, in the client area.
row_y() {
  echo $((150 + $1 * ROW_HEIGHT + ROW_HEIGHT / 2))
}

# The console's text once the device is quiet: the empty line it starts
# with, the loader's banner, the flood, and the prompt that waits for an
# answer; LF after each line.
device_text() {
  printf '\nKorvel boot loader 2.1\n(c) Korvel Devices\n'
  tr -d '\r' <"$WORK/flood.log"
  printf 'Boot vmfltot v1.4\n'
}

# True when file $1 of $WORK holds a piece of what the device printed.
from_the_device() {
  device_text >"$WORK/device.txt"
  perl -0777 -e 'open my $d, "<", shift or exit 2; my $device = <$d>; my $piece = <STDIN>;
    exit(!defined $piece || index($device, $piece) < 0)' "$WORK/device.txt" <"$WORK/$1"
}

reset_device
# Two pages of lines first.
sleep 5
kill -0 "$SIM_PID" || fail "loadersim ended before the flood was under way"
# Rows of the 13-pixel window font are about 15 pixels high: near enough to
# point at a row.
ROW_HEIGHT=15

# --- Read back while the device talks.
begin_read=$SECONDS
xdotool mousemove --window "$window" "$CONSOLE_X" "$(row_y 10)" click --repeat 3 --delay 60 1
settled
primary_into selected
[ -s "$WORK/selected" ] || fail "a triple click left the primary selection empty"
[ "$(wc -l <"$WORK/selected")" -eq 1 ] && [ "$(tail -c 1 "$WORK/selected" | od -An -c | tr -d ' ')" = '\n' ] ||
  fail "a triple click selected '$(cat "$WORK/selected")', not one line with its line end"
# Tab hands the focus to "File Open": no caret blinks in the pictures.
xdotool key Tab
xdotool mousemove --window "$window" "$CONSOLE_X" "$(row_y 12)" click --repeat 5 --delay 30 4
settled
shoot read_back "$TEXT_AREA"
shoot bar_before "$SCROLL_BAR"
bar_moved=0
while [ $((SECONDS - begin_read)) -lt "$READ_BACK_SECONDS" ]; do
  sleep 2
  kill -0 "$SIM_PID" || fail "the device stopped talking $((SECONDS - begin_read)) s into the read-back"
  shoot now "$TEXT_AREA"
  apart=$(pixels_apart read_back now)
  [ "$apart" = 0 ] ||
    fail "$((SECONDS - begin_read)) s into the read-back the rows in view moved ($apart pixels changed)"
  shoot bar_now "$SCROLL_BAR"
  [ "$(pixels_apart bar_before bar_now)" = 0 ] || bar_moved=$((bar_moved + 1))
  primary_into primary_now
  cmp -s "$WORK/selected" "$WORK/primary_now" || fail "the primary selection changed while reading back"
done
[ "$bar_moved" -gt 0 ] || fail "the scroll bar never moved: no lines came while reading back"
xdotool key shift+Tab
xdotool key ctrl+c
settled
clipboard_into copied
cmp -s "$WORK/selected" "$WORK/copied" ||
  fail "Ctrl+C after the read-back copied '$(cat "$WORK/copied")', not the line selected before it"
echo "ok: ${READ_BACK_SECONDS} s of device output read back: the rows in view stayed, the selection too"

# --- Back at the bottom, the view follows again.
xdotool key Tab
xdotool mousemove --window "$window" "$CONSOLE_X" "$(row_y 12)" click --repeat 200 --delay 5 5
settled
shoot following "$TEXT_AREA"
sleep 1.5
kill -0 "$SIM_PID" || fail "the device stopped talking before following was seen"
shoot followed "$TEXT_AREA"
[ "$(pixels_apart following followed)" != 0 ] || fail "wheeled to the bottom, the view did not follow new lines"
echo "ok: wheeled back to the bottom, the view follows the device again"

# --- The slider held half-way up.
read -r bar_x bar_y bar_w bar_h <<<"$SCROLL_BAR"
xdotool mousemove --window "$window" $((bar_x + bar_w / 2)) $((bar_y + bar_h / 2)) mousedown 2
settled
shoot held "$TEXT_AREA"
for ((i = 0; i < 4; i++)); do
  sleep 1
  kill -0 "$SIM_PID" || fail "the device stopped talking while the slider was held"
  shoot now "$TEXT_AREA"
  [ "$(pixels_apart held now)" = 0 ] || fail "$((i + 1)) s into holding the slider the rows in view moved"
done
xdotool mouseup 2
echo "ok: the slider held, the rows in view stayed while lines came"

# --- The mouse on a quiet console.
# Quiet once the scroll bar has kept still for two seconds; the device waits
# for an answer to its prompt meanwhile.
quiet_for=0
deadline=$((SECONDS + 60))
shoot bar_before "$SCROLL_BAR"
while [ "$quiet_for" -lt 4 ]; do
  [ $SECONDS -lt $deadline ] || fail "the device did not go quiet"
  sleep 0.5
  shoot bar_now "$SCROLL_BAR"
  if [ "$(pixels_apart bar_before bar_now)" = 0 ]; then
    quiet_for=$((quiet_for + 1))
  else
    quiet_for=0
    cp "$WORK/bar_now.png" "$WORK/bar_before.png"
  fi
done
from_the_device copied || fail "the line read back, '$(cat "$WORK/copied")', is no line the device printed"

# Gestures: a name, what the primary selection must then hold, and the
# xdotool steps: a word (a run of hexadecimal digits), a line (one whole line
# with its line end) or lines (more than the view shows). Whatever it holds
# is a piece of what the device printed.
mouse_case() {
  local name=$1 expect=$2
  shift 2
  xdotool "$@"
  settled
  primary_into got
  local lines text
  lines=$(wc -l <"$WORK/got")
  text=$(head -c 80 "$WORK/got")
  [ -s "$WORK/got" ] || return 1
  from_the_device got || fail "$name: selected '$text', which the device never printed"
  case $expect in
    word) grep -qxE '[0-9a-f]+' "$WORK/got" && [ "$lines" -eq 0 ] || return 1 ;;
    line) [ "$lines" -eq 1 ] && [ "$(tail -c 1 "$WORK/got" | od -An -c | tr -d ' ')" = '\n' ] ||
      fail "$name: selected '$text', not a line with its line end" ;;
    lines) [ "$lines" -gt 30 ] || fail "$name: selected $lines line ends, no more than the view shows" ;;
  esac
  echo "ok: $name: the primary selection holds $(wc -c <"$WORK/got") bytes, $lines line ends"
}

# A double click between two separators (" ", ".", ":", "-") takes no word:
# along the row until one lands on a word.
worded=false
for x in 12 40 75 110 145 180 215 250; do
  if mouse_case "double click" word mousemove --window "$window" "$x" "$(row_y 5)" \
    click --repeat 2 --delay 60 1; then
    worded=true
    break
  fi
done
$worded || fail "no double click along a row took a word"
mouse_case "triple click" line mousemove --window "$window" "$CONSOLE_X" "$(row_y 7)" \
  click --repeat 3 --delay 60 1
mouse_case "drag past the top" lines mousemove --window "$window" "$CONSOLE_X" "$(row_y 20)" \
  mousedown 1 mousemove --window "$window" "$CONSOLE_X" 120 sleep 2 mouseup 1
xdotool mousemove --window "$window" "$CONSOLE_X" "$(row_y 12)" click --repeat 40 --delay 20 4
mouse_case "drag past the bottom" lines mousemove --window "$window" "$CONSOLE_X" "$(row_y 2)" \
  mousedown 1 mousemove --window "$window" "$CONSOLE_X" 530 sleep 2 mouseup 1

click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the program"
