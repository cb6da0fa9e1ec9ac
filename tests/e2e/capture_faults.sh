#!/usr/bin/env bash
# portwatch's capture file under faults. "ghc" that cannot be created (in a
# folder the user may not write) gets the error box, and nothing else
# changes: once the cause is gone, "Open File" works. (A folder named "ghc"
# is a case of control/tests/capture_log_test.cpp and of the window's
# road_test.cpp.) "ghc" deleted while the device keeps talking gets one
# write-error box, and the deleted file is let go. A program killed with
# SIGKILL while logging leaves in "ghc" every line it had shown, whole, and
# nothing else.
source "$(dirname "$0")/lib.sh"
begin_e2e

begin_case read-only-folder
start_sim --scenario normal --out "$WORK/received.hex"
start_namespace
folder="$WORK/folder"
mkdir "$folder"
# Root writes anywhere: the program runs as nobody for this one.
chmod 755 "$WORK_ROOT" "$WORK"
chmod 666 "$SIM_TTY"
chmod 555 "$folder"
launch_program portwatch "$folder" nobody
window=$(main_window portwatch)

click_button "$window" portwatch "Open File"
box=$(wait_window_of "$PROGRAM_PID" Information 10)
[ ! -f "$folder/ghc" ] || fail "$CASE: ghc was created after all"
press_enter "$box"
wait_for 30 no_box_shown || fail "$CASE: the box did not close on Enter"

chmod 777 "$folder"
# The button stayed enabled and the log was never open.
click_button "$window" portwatch "Open File"
wait_for 30 test -f "$folder/ghc" || fail "$CASE: Open File did nothing the second time"
[ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a box came up the second time"
click_button "$window" portwatch Quit
expect_quit_ends "$PROGRAM_PID" "the program"
echo "ok: $CASE: the error box, then Open File worked once the cause was gone"

# "ghc" deleted while logging, the device printing some 40 lines a second:
# one box, the log closed (the program holds no deleted "ghc" any more), and
# "Open File" makes a new one that fills again.
begin_case deleted-while-logging
start_sim --scenario flood --flood-bytes 60000 --flood-rate 3000 --flood-line 70 \
  --answer-timeout 30000 --out "$WORK/received.hex"
start_namespace
launch_program portwatch
window=$(main_window portwatch)
click_button "$window" portwatch "Open File"
wait_for 30 test -f "$WORK/ghc" || fail "$CASE: Open File did not create ghc"
reset_device
wait_for 30 grep -qF "(c) Korvel Devices" "$WORK/ghc" || fail "$CASE: nothing was logged"
rm "$WORK/ghc"
answer_box "output:FILE write Error" 5
# Held open, a deleted file would show among the program's files.
holds_deleted_ghc() {
  local fd
  for fd in /proc/"$PROGRAM_PID"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == *"/ghc (deleted)" ]] && return 0
  done
  return 1
}
not holds_deleted_ghc || fail "$CASE: the program still writes into the deleted ghc"
sleep 2
[ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a second box came up"
click_button "$window" portwatch "Open File"
wait_for 30 test -s "$WORK/ghc" || fail "$CASE: the new ghc stayed empty"
[ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: the new ghc got a box"
click_button "$window" portwatch Quit
expect_quit_ends "$PROGRAM_PID" "the program"
echo "ok: $CASE: one box, the deleted file let go, a new ghc logged $(stat -c %s "$WORK/ghc") bytes"

# Killed with SIGKILL while logging, so that no exit handler can write
# anything more: in the middle of a flood, "ghc" holds whole lines, exactly
# the first ones the device sent; once the flood is over and the console
# stands still, it holds every line shown, and the program started again
# gets COM1 over the lock file the killed one left.
device_output() {
  printf 'Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n'
  cat "$WORK/flood.log"
  printf 'Boot vmfltot v1.4\r\n'
}
for name in sigkill-in-flood sigkill-after-flood; do
  begin_case "$name"
  bytes=100000
  [ "$name" = sigkill-in-flood ] && bytes=1000000
  start_sim --scenario flood --flood-bytes "$bytes" --flood-log "$WORK/flood.log" \
    --answer-timeout 30000 --out "$WORK/received.hex"
  start_namespace
  launch_program portwatch
  window=$(main_window portwatch)
  click_button "$window" portwatch "Open File"
  wait_for 30 test -f "$WORK/ghc" || fail "$CASE: Open File did not create ghc"
  reset_device
  if [ "$name" = sigkill-in-flood ]; then
    sleep 3
  else
    # Shown: all of it, once the console has stopped moving.
    last=-1
    until [ "$(stat -c %s "$WORK/ghc")" = "$last" ]; do
      last=$(stat -c %s "$WORK/ghc")
      sleep 1.5
    done
  fi
  kill -KILL "$PROGRAM_PID"
  wait "$PROGRAM_PID" 2>/dev/null || true

  device_output >"$WORK/expected.ghc" # the flood's lines end CR LF, as ghc's do
  size=$(stat -c %s "$WORK/ghc")
  if [ "$name" = sigkill-in-flood ]; then
    [ "$size" -gt 20000 ] || fail "$CASE: only $size bytes were logged in 3 s of flood"
    [ "$size" -lt "$(stat -c %s "$WORK/expected.ghc")" ] || fail "$CASE: the flood was over already"
    cmp -s -n "$size" "$WORK/expected.ghc" "$WORK/ghc" || fail "$CASE: ghc is not the first lines sent"
    [ "$(tail -c 2 "$WORK/ghc" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
      fail "$CASE: ghc ends inside a line"
  else
    cmp "$WORK/expected.ghc" "$WORK/ghc" || fail "$CASE: ghc does not hold exactly the lines shown"
    # The killed program left its lock file; a restart takes the port anyway.
    com1_locked || fail "$CASE: no lock file was left behind"
    launch_program portwatch "$WORK" "" restart
    window=$(main_window portwatch)
    wait_for 30 holds_com1 "$PROGRAM_PID" || fail "$CASE: the restarted program did not get COM1"
    [ "$(in_namespace cat /var/lock/LCK..ttyS0)" = "$(printf '%10d' "$PROGRAM_PID")" ] ||
      fail "$CASE: the lock file does not name the restarted program in the FHS form"
    click_button "$window" portwatch Quit
    expect_quit_ends "$PROGRAM_PID" "the restarted program"
  fi
  echo "ok: $CASE: ghc holds $size bytes of whole lines as sent"
done
