#!/usr/bin/env bash
# --port names the device at start: loadersim's pseudo-terminal, with the
# program outside any mount namespace, and the settings file naming another
# port that does not exist. The status line reads as it does on COM1
# ("Connected, Press reset key"), the program holds that very device, its
# window shows the program's icon, and the whole dialogue runs on it up to
# "Transfer Compelete"; imageloader sends the image named after the options,
# which its caption names. Without --port the settings file's port is
# opened.
source "$(dirname "$0")/lib.sh"
# The status line's look on COM1 is taken from a program in a namespace.
require_root
command -v import >/dev/null && command -v compare >/dev/null ||
  fail "ImageMagick is not installed (scripts/install-deps)"
start_xvfb

# The status line, placed alike in both programs.
status_shot() {
  local x y w h
  read -r x y w h <<<"$STATUS_LINE"
  screenshot "$1" "$2" -crop "${w}x$h+$x+$y" +repage 2>/dev/null
}
same_image() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

# Waits until window $1's status line shows the same twice in a row, and
# keeps that picture as $2.
settled_status() {
  local window=$1 into=$2 deadline=$((SECONDS + 10))
  status_shot "$window" "$into.last" || true
  while :; do
    sleep 0.3
    if status_shot "$window" "$into" && [ -s "$into.last" ] && same_image "$into" "$into.last"; then
      return 0
    fi
    [ $SECONDS -lt $deadline ] || fail "$CASE: the status line did not settle"
    cp "$into" "$into.last" 2>/dev/null || true
  done
}

# Waits up to 10 s for window $1's status line to look like picture $2.
wait_status_like() {
  local deadline=$((SECONDS + 10))
  until status_shot "$1" "$WORK/status.png" && same_image "$WORK/status.png" "$2"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Starts program $1 in $WORK with the arguments that follow, outside any
# namespace, as a user starts it from a terminal, with the home folder
# $WORK/home.
start_plain() {
  local program=$1
  shift
  (
    if [ -n "${sim_ctl:-}" ]; then eval "exec $sim_ctl>&-"; fi
    cd "$WORK" && HOME="$WORK/home" QT_QPA_PLATFORM=xcb exec env -u XDG_CONFIG_HOME \
      "$BIN_DIR/$program" "$@"
  ) >"$WORK/program.out" 2>"$WORK/program.err" &
  PROGRAM_PID=$!
  PIDS+=("$PROGRAM_PID")
}

# The user's settings file names port $1.
configure_port() {
  mkdir -p "$WORK/home/.config/korvel"
  printf 'port=%s\n' "$1" >"$WORK/home/.config/korvel/bench-tools.conf"
}

has_icon() { xprop -id "$1" _NET_WM_ICON | grep -q 'Icon (32 x 32)'; }

# program, loadersim's end of the image
cases=(
  "imageloader --prompt=now"
  "portwatch   --until-quiet=1500"
)
for entry in "${cases[@]}"; do
  read -r program image_end <<<"$entry"
  caption=$(caption_of "$program") image=$(image_of "$program") erase=$(erase_byte_of "$program")

  begin_case "$program-on-com1"
  start_sim --scenario normal --erase "$erase" --out "$WORK/received.hex"
  start_namespace
  launch_program "$program"
  window=$(wait_window_of "$PROGRAM_PID" "$caption")
  connected="$WORK_ROOT/$program-connected.png"
  settled_status "$window" "$connected"
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program on COM1"

  begin_case "$program-no-such-port"
  start_plain "$program" --port /dev/korvel-no-such-port
  window=$(wait_window_of "$PROGRAM_PID" "$caption")
  settled_status "$window" "$WORK/unconnected.png"
  ! same_image "$WORK/unconnected.png" "$connected" ||
    fail "$CASE: the status line looks the same connected or not"
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program without a port"

  begin_case "$program-settings-file"
  start_sim --scenario normal --erase "$erase" --out "$WORK/received.hex"
  ln -s "$SIM_TTY" "$WORK/port"
  configure_port "$WORK/port"
  start_plain "$program"
  window=$(wait_window_of "$PROGRAM_PID" "$caption")
  wait_status_like "$window" "$connected" ||
    fail "$CASE: the status line does not read as connected on COM1"
  holds_device "$PROGRAM_PID" "$SIM_TTY" || fail "$CASE: the program does not hold $SIM_TTY"
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program on the settings file's port"

  begin_case "$program-port-option"
  start_sim --scenario normal --erase "$erase" "$image_end" --out "$WORK/received.hex"
  # This case's own device, named through a link of its own: the lock file
  # is named after the path, and another test process may hold one for a
  # reused pty number.
  ln -s "$SIM_TTY" "$WORK/port"
  arguments=(--port "$WORK/port")
  if [ "$program" = imageloader ]; then
    # Not the default's name, in another folder: the argument is the image.
    mkdir "$WORK/images"
    image=images/boot.hex caption="Monitoring: boot.hex"
    arguments+=("$WORK/$image")
  fi
  cp "$E2E_DIR/fixtures/$(image_of "$program")" "$WORK/$image"
  configure_port /dev/korvel-no-such-port
  start_plain "$program" "${arguments[@]}"
  window=$(wait_window_of "$PROGRAM_PID" "$caption")
  wait_status_like "$window" "$connected" ||
    fail "$CASE: the status line does not read as connected on COM1"
  holds_device "$PROGRAM_PID" "$SIM_TTY" || fail "$CASE: the program does not hold $SIM_TTY"
  # The program's icon, drawn from its SVG for the title bar and task bar.
  wait_for 5 has_icon "$window" || fail "$CASE: the window has no icon"
  start_then_reset "$window" "$program"
  answer_box "Transfer Compelete" 60
  wait_sim_exit 30
  expect_sim_ok
  records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
  cmp -s "$WORK/expected.hex" "$WORK/received.hex" || fail "$CASE: the device received another image"
  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: connected on $SIM_TTY, $(tail -n 1 "$WORK/sim.out")"
done
