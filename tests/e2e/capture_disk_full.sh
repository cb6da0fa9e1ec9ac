#!/usr/bin/env bash
# portwatch's capture file on a file system too small for the capture: a
# 64 KiB tmpfs as the working folder, in the test's private mount namespace,
# and a flood of lines at the line rate. Exactly one write error box; "ghc"
# holds the first lines shown, byte for byte and whole; the log is closed, so
# the lines that follow are shown only; the dialogue then goes on to the end
# of a transfer, and "Open File" works again.
source "$(dirname "$0")/lib.sh"
begin_e2e
tmpfs_bytes=65536

device_output() {
  printf 'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'
  cat "$WORK/flood.log"
}

# name, flood line length (0: 0..99 at random)
cases=(
  "random-lengths 0"
  "long-lines     99"
)
for entry in "${cases[@]}"; do
  read -r name line_length <<<"$entry"
  begin_case "$name"
  # A small image: its page must leave the rest of the tmpfs to the capture.
  { head -n 20 "$E2E_DIR/fixtures/$(image_of portwatch)"; printf 'S804020000F9\r\n'; } >"$WORK/image.hex"
  # 150 000 bytes at 5 760 bytes/s: the tmpfs is full after some 11 s, the
  # flood goes on for 15 s more.
  start_sim --scenario flood --flood-bytes 150000 --flood-rate 5760 --flood-line "$line_length" \
    --flood-log "$WORK/flood.log" --erase "$(erase_byte_of portwatch)" --until-quiet 1500 --answer-timeout 30000 \
    --out "$WORK/received.hex"
  start_namespace
  small="$WORK/small"
  mkdir "$small"
  in_namespace mount -t tmpfs -o "size=$tmpfs_bytes,mode=755" tmpfs "$small"
  in_namespace cp "$WORK/image.hex" "$small/$(image_of portwatch)"
  launch_program portwatch "$small"
  window=$(main_window portwatch)

  click_button "$window" portwatch "Open File"
  wait_for 30 in_namespace test -f "$small/ghc" || fail "$CASE: Open File did not create ghc"
  reset_device
  answer_box "output:FILE write Error" 60
  # Lines keep coming; the log is closed, so no second box.
  sleep 3
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a second box came up"
  in_namespace cat "$small/ghc" >"$WORK/ghc"
  size=$(stat -c %s "$WORK/ghc")
  device_output >"$WORK/expected.ghc"
  [ "$size" -gt $((tmpfs_bytes * 3 / 4)) ] || fail "$CASE: only $size bytes were logged"
  [ "$size" -lt "$(stat -c %s "$WORK/expected.ghc")" ] || fail "$CASE: everything fitted after all"
  cmp -s -n "$size" "$WORK/expected.ghc" "$WORK/ghc" || fail "$CASE: ghc is not the first lines sent"
  [ "$(tail -c 2 "$WORK/ghc" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "$CASE: ghc ends inside a line"
  free=$(in_namespace df -B1 --output=avail "$small" | tail -n 1 | tr -d ' ')

  # The dialogue goes on: armed during the rest of the flood, it answers the
  # prompts that follow and sends the image.
  press_start "$window" portwatch
  answer_box "Transfer Compelete" 90
  wait_sim_exit 30
  expect_sim_ok
  records_of "$WORK/image.hex" >"$WORK/expected.hex"
  cmp -s "$WORK/expected.hex" "$WORK/received.hex" || fail "$CASE: the device received another image"
  [ "$(in_namespace stat -c %s "$small/ghc")" = "$size" ] || fail "$CASE: ghc changed after the box"

  # "Open File" is enabled again: it truncates ghc, which frees the tmpfs.
  click_button "$window" portwatch "Open File"
  wait_for 30 bash -c '[ "$(nsenter --mount="/proc/$1/ns/mnt" -- stat -c %s "$2")" = 0 ]' \
    _ "$NS_PID" "$small/ghc" || fail "$CASE: Open File did not open ghc again"
  sleep 0.5
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: Open File gave a box"
  click_button "$window" portwatch Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: one box; ghc holds $size bytes of whole lines as sent ($free bytes left free)"
done
