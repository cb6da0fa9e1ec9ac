#!/usr/bin/env bash
# A FIFO as a settings file, the user's or the PC's, hangs none of the three
# programs, whatever their command line. --help, --version, a usage error
# and --port read no settings at all; without --port the FIFO is named once
# on stderr and, in imageloader and portwatch, in the console as a line of
# the program's own (as a screen reader reads it, in a D-Bus session of the
# test's own), and the next source applies: the PC's file after the user's,
# COM1 after the PC's.
source "$(dirname "$0")/lib.sh"
in_a11y_session "$@"
begin_e2e
enable_screen_reader

version=$(sed -n 's/^project(.* VERSION \([0-9][0-9.]*\) .*/\1/p' "$E2E_DIR/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in the top CMakeLists.txt"
image="$E2E_DIR/fixtures/logo.hex"

# This case's settings: a FIFO as the file of $1 (user or pc), and the PC's
# file naming port $2 when given. FIFO_LINE is what must be said of it.
settings_with_fifo() {
  local place=$1 pc_port=${2:-}
  export XDG_CONFIG_HOME="$WORK/user" XDG_CONFIG_DIRS="$WORK/pc"
  mkdir -p "$WORK/user/korvel" "$WORK/pc/korvel"
  mkfifo "$WORK/$place/korvel/bench-tools.conf"
  if [ -n "$pc_port" ]; then printf 'port=%s\n' "$pc_port" >"$WORK/pc/korvel/bench-tools.conf"; fi
  FIFO_LINE="cannot use the settings file $WORK/$place/korvel/bench-tools.conf: it is a FIFO, not a file"
}

# How often program $1's stderr in $WORK/$2.err tells of the FIFO.
fifo_told() { grep -cxF -- "$1: $FIFO_LINE" "$WORK/$2.err" || true; }

# Runs program $1 with the arguments that follow in the namespace, as a
# script would, for up to 20 s; its output in $WORK/$LOG.out and .err, its
# status in RAN_STATUS. A FIFO that blocks an open ends it at the 20 s.
run_bounded() {
  local program=$1
  shift
  RAN_STATUS=0
  run_in_namespace timeout 20 "$BIN_DIR/$program" "$@" >"$WORK/$LOG.out" 2>"$WORK/$LOG.err" ||
    RAN_STATUS=$?
  [ "$RAN_STATUS" != 124 ] || fail "$CASE: $program $* hung: $(cat "$WORK/$LOG.err")"
}

# Run $LOG ended with status $1, told nothing of the FIFO, which it never read,
# and printed on stdout a line matching $2 (when given).
expect_unread() {
  [ "$RAN_STATUS" = "$1" ] || fail "$CASE: $LOG: status $RAN_STATUS, not $1: $(cat "$WORK/$LOG.err")"
  [ "$(grep -c 'settings file' "$WORK/$LOG.err")" = 0 ] ||
    fail "$CASE: $LOG read the settings: $(cat "$WORK/$LOG.err")"
  [ -z "${2:-}" ] || grep -qE -- "$2" "$WORK/$LOG.out" ||
    fail "$CASE: $LOG printed no line '$2': $(cat "$WORK/$LOG.out")"
}

console_says() { accessible_text Console | grep -qxF -- "$1"; }

for place in user pc; do
  # What needs no port, and korvel-flash to its end, with COM1 absent: the
  # real /dev/ttyS0 must never be opened.
  begin_case "$place-fifo-scripts"
  pc_port=
  [ "$place" = pc ] || pc_port=$WORK/pc-port
  settings_with_fifo "$place" "$pc_port"
  start_namespace absent
  for program in imageloader portwatch korvel-flash; do
    LOG=$program-help run_bounded "$program" --help
    LOG=$program-help expect_unread 0 "^Usage: $program "
    LOG=$program-version run_bounded "$program" --version
    LOG=$program-version expect_unread 0 "^$program $version\$"
  done
  LOG=imageloader-usage run_bounded imageloader --bogus
  LOG=imageloader-usage expect_unread 2
  LOG=flash-bare run_bounded korvel-flash
  LOG=flash-bare expect_unread 2
  grep -qF "No image file given." "$WORK/flash-bare.err" || fail "$CASE: $(cat "$WORK/flash-bare.err")"
  LOG=flash-port run_bounded korvel-flash --port "$WORK/named-port" "$image"
  LOG=flash-port expect_unread 4 "^korvel-flash: $WORK/named-port: status 4"

  # No --port: the FIFO is told, and the next source's port is the one tried.
  expected_port=${pc_port:-/dev/ttyS0}
  LOG=flash-setting run_bounded korvel-flash "$image"
  [ "$RAN_STATUS" = 4 ] || fail "$CASE: status $RAN_STATUS, not 4: $(cat "$WORK/flash-setting.err")"
  [ "$(fifo_told korvel-flash flash-setting)" = 1 ] ||
    fail "$CASE: korvel-flash did not tell the FIFO once: $(cat "$WORK/flash-setting.err")"
  grep -q "^korvel-flash: $expected_port: status 4" "$WORK/flash-setting.out" ||
    fail "$CASE: korvel-flash did not try $expected_port: $(cat "$WORK/flash-setting.out")"
  echo "ok: $CASE: help, version, usage errors and --port read no settings; korvel-flash told the FIFO and tried $expected_port"

  for program in imageloader portwatch; do
    # --port: the window comes, on that port, and the settings are not read.
    begin_case "$place-fifo-$program-port"
    settings_with_fifo "$place"
    start_sim --scenario normal
    start_namespace
    launch_program "$program" "$WORK" "" program --port /dev/ttyS0
    window=$(main_window "$program")
    wait_for 5 holds_com1 "$PROGRAM_PID" || fail "$CASE: the program does not hold COM1"
    [ "$(grep -c 'settings file' "$WORK/program.err")" = 0 ] ||
      fail "$CASE: the settings were read: $(cat "$WORK/program.err")"
    click_button "$window" "$program" Quit
    expect_quit_ends "$PROGRAM_PID" "the program"
    echo "ok: $CASE: the window came on --port's device"

    # None: the FIFO is told in the console and on stderr, and the PC's port
    # (with COM1 absent) or COM1 is opened.
    begin_case "$place-fifo-$program"
    start_sim --scenario normal
    if [ "$place" = user ]; then
      ln -s "$SIM_TTY" "$WORK/pc-port"
      settings_with_fifo user "$WORK/pc-port"
      start_namespace absent
    else
      settings_with_fifo pc
      start_namespace
    fi
    launch_program "$program"
    window=$(main_window "$program")
    wait_for 5 holds_com1 "$PROGRAM_PID" ||
      fail "$CASE: the program does not hold the $([ "$place" = user ] && echo "PC's port" || echo COM1)"
    wait_for 10 console_says "$FIFO_LINE" ||
      fail "$CASE: the console does not show the line: $(accessible_text Console || true)"
    [ "$(fifo_told "$program" program)" = 1 ] ||
      fail "$CASE: stderr did not tell the FIFO once: $(cat "$WORK/program.err")"
    click_button "$window" "$program" Quit
    expect_quit_ends "$PROGRAM_PID" "the program"
    echo "ok: $CASE: told in the console and on stderr, and the next port opened"
  done
done
