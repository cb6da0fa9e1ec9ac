#!/usr/bin/env bash
# Faults on the image file, against a device that takes the image at the
# serial line's rate, on the road through each program:
#  - changed while it goes out (imageloader's truncated, portwatch's replaced
#    by a FIFO): the device still gets exactly the image as it was at the
#    prompt, and "Transfer Compelete" shows;
#  - unreadable at the prompt (imageloader's a FIFO, portwatch's a link to a
#    device): "FILE open Error", nothing sent, and the window still answers,
#    so that Quit ends the program with status 0.
# The other changes and unreadable files, for both programs, are rows of
# control/tests/transfer_test.cpp and image_read_posix_test.cpp.
# A box's text cannot be read from outside; the completion boxes of the first
# table, whose images went out whole, give the look of "Transfer Compelete",
# which the boxes of the second table must not have (the text itself is
# checked in-process).
source "$(dirname "$0")/lib.sh"
begin_e2e import

# Prints a digest of how the open "Information" box of process $1 looks above
# its button row (the button changes with focus and pointer).
box_look() {
  local box
  box=$(wait_window_of "$1" Information 30) || exit 1
  # Drawn once the box answers twice: the first answer may come in the turn
  # of the loop that is yet to draw what it maps, the second after it.
  took_input "$box"
  took_input "$box"
  eval "$(xdotool getwindowgeometry --shell "$box")"
  import -window "$box" -crop "${WIDTH}x$((HEIGHT - 40))+0+0" rgb:- | md5sum | cut -d' ' -f1
}

# True while process $1 shows a box.
find_box_of() { [ -n "$(find_window_of "$1" Information)" ]; }

# Closes the open box of process $1 with Enter.
close_box() {
  local box
  box=$(find_window_of "$1" Information)
  [ -n "$box" ] || fail "$CASE: no box to close"
  press_enter "$box"
  wait_for 30 not find_box_of "$1" || fail "$CASE: the box did not close on Enter"
}

# Bytes program $1 has read so far, files and sockets alike.
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$1/io"; }

# True once program $1 has read $2 bytes.
has_read() { [ "$(bytes_read "$1")" -ge "$2" ]; }

# Starts program $1 against loadersim at the line rate and arms it. Sets
# IMAGE, the name of its image file, and WINDOW.
start_transfer() {
  local program=$1
  local sim_end
  IMAGE=$(image_of "$program")
  read -ra sim_end <<<"$(sim_end_options "$program")"
  start_sim --line-rate --answer-timeout 1500 "${sim_end[@]}" --out "$WORK/received.hex" \
    --wire-log "$WORK/wire.bin"
  start_namespace
  launch_program "$program"
  WINDOW=$(main_window "$program")
  press_start "$WINDOW" "$program"
}

# --- Changed while it goes out. More than a pty holds (about 20 KB), so the
# program is still sending seconds after it read the file.
change_image() {
  local path=$1 how=$2
  case $how in
    truncated) truncate -s 4000 "$path" ;;
    fifo) rm "$path" && mkfifo "$path" ;;
    *) fail "no change $how" ;;
  esac
}

for entry in "imageloader truncated" "portwatch fifo"; do
  read -r program how <<<"$entry"
  begin_case "$program-$how"
  start_transfer "$program"
  # 900 lines and the end record: some 37 KB on the wire, six seconds.
  sed -n '1,900p;$p' "$E2E_DIR/fixtures/large.hex" >"$WORK/$IMAGE"
  wire_of "$WORK/$IMAGE" "$program" >"$WORK/expected.bin"
  size=$(stat -c %s "$WORK/$IMAGE")
  before=$(bytes_read "$PROGRAM_PID")
  reset_device
  # The prompt came once the program has read the whole file.
  wait_for 20 has_read "$PROGRAM_PID" $((before + size)) || fail "$CASE: the program never read the image"
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] ||
    fail "$CASE: the transfer ended before the file was changed; the case shows nothing"
  change_image "$WORK/$IMAGE" "$how"
  look=$(box_look "$PROGRAM_PID")
  [ -z "${COMPLETE_LOOK:-}" ] || [ "$look" = "$COMPLETE_LOOK" ] ||
    fail "$CASE: the box does not look like the completion box of the first case"
  COMPLETE_LOOK=$look
  close_box "$PROGRAM_PID"
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a second box came up"
  wait_sim_exit 60
  expect_sim_ok
  [ "$(summary_field unexpected)" = 0 ] || fail "$CASE: the device saw unexpected bytes"
  cmp "$WORK/expected.bin" "$WORK/wire.bin" ||
    fail "$CASE: the device did not get the image as it was at the prompt"
  click_button "$WINDOW" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: $(wc -c <"$WORK/wire.bin") bytes, the original image, in $(summary_field stream_ms) ms"
done

# --- Unreadable when the prompt comes.
make_unreadable() {
  local path=$1 kind=$2
  case $kind in
    fifo) mkfifo "$path" ;;            # opening it for reading waited for a writer
    device) ln -s /dev/zero "$path" ;; # endless, and no image
    *) fail "no kind $kind" ;;
  esac
}

for entry in "imageloader fifo" "portwatch device"; do
  read -r program kind <<<"$entry"
  begin_case "$program-unreadable-$kind"
  start_transfer "$program"
  make_unreadable "$WORK/$IMAGE" "$kind"
  reset_device
  look=$(box_look "$PROGRAM_PID")
  [ "$look" != "$COMPLETE_LOOK" ] || fail "$CASE: the box is the completion box"
  close_box "$PROGRAM_PID"
  wait_sim_exit 30
  grep -q "no answer to 'Download Now'" "$WORK/sim.err" ||
    fail "$CASE: the device did not wait in vain for the image: $(tail -n 1 "$WORK/sim.out")"
  [ ! -s "$WORK/wire.bin" ] || fail "$CASE: $(wc -c <"$WORK/wire.bin") image bytes went out"
  click_button "$WINDOW" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: FILE open Error, nothing sent, Quit ended it"
done
