#!/usr/bin/env bash
# The main window and every box come up centred on the screen with their
# frames, start after start, on a loaded machine: the test's X server, window
# manager and program share one processor with CPU hogs, so that the frame
# comes late and the window manager places a window before the program has
# finished with it. Each program starts CENTRED_STARTS times (default 20);
# each start opens one of the program's boxes, of every size in turn, and
# waits for the main window and the box to come to rest before it measures
# them.
source "$(dirname "$0")/lib.sh"
require_root
require_tools taskset xwininfo xprop

STARTS=${CENTRED_STARTS:-20}
HOGS=${CENTRED_HOGS:-2}

# One processor of those this test may use, for everything it starts, the X
# server included.
cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
taskset -pc "$cpu" $$ >/dev/null || fail "cannot keep the test on processor $cpu"
for ((i = 0; i < HOGS; i++)); do
  bash -c 'while :; do :; done' &
  PIDS+=($!)
done

start_xvfb
start_wm

# Prints window $1's frame centre once it has stopped moving: the same
# twice, half a second apart.
resting_centre() {
  local window=$1 before now deadline=$((SECONDS + 15))
  before=$(frame_centre "$window")
  while :; do
    sleep 0.5
    now=$(frame_centre "$window")
    if [ -n "$now" ] && [ "$now" = "$before" ]; then
      echo "$now"
      return 0
    fi
    [ $SECONDS -lt $deadline ] || return 1
    before=$now
  done
}

# Window $1 (named $2) at rest with its frame's centre within 2 px of the
# screen's.
expect_resting_centred() {
  local centre
  centre=$(resting_centre "$1") || fail "$CASE: $2 never came to rest"
  frame_centred "$1" || fail "$CASE: $2 came to rest off centre: its frame's centre at $centre, the screen's at $SCREEN_CENTRE"
}

# The boxes each program can show, one per start in turn: what to set up,
# and the box's text. The texts differ in length, and so do the boxes.
IMAGELOADER_BOXES=(no-image bad-image erase-fails complete)
PORTWATCH_BOXES=(capture-file no-image erase-fails complete)

# Sets up box kind $2 of program $1 in $WORK, starts loadersim for it and
# sets HOW, how the box is brought up: "open-file" or "reset".
prepare_box() {
  local program=$1 kind=$2 image scenario=normal
  image=$(image_of "$program")
  read -ra sim_end <<<"$(sim_end_options "$program" 1000)"
  case $kind in
    capture-file) mkdir "$WORK/ghc" ;;
    no-image) ;;
    bad-image) printf 'S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n' >"$WORK/$image" ;;
    erase-fails) scenario=erase-fails ;;
    complete) cp "$E2E_DIR/fixtures/$image" "$WORK/$image" ;;
    *) fail "no box kind $kind" ;;
  esac
  start_sim --scenario "$scenario" --erase "$(erase_byte_of "$program")" "${sim_end[@]}" \
    --answer-timeout 60000 --out "$WORK/received.hex"
  if [ "$kind" = capture-file ]; then HOW=open-file; else HOW=reset; fi
}

placed=0
for program in imageloader portwatch; do
  if [ "$program" = imageloader ]; then kinds=("${IMAGELOADER_BOXES[@]}"); else kinds=("${PORTWATCH_BOXES[@]}"); fi
  for ((start = 1; start <= STARTS; start++)); do
    kind=${kinds[$(((start - 1) % ${#kinds[@]}))]}
    begin_case "$program-$start-$kind"
    prepare_box "$program" "$kind"
    start_namespace
    launch_program "$program"
    window=$(main_window "$program" 60)
    expect_resting_centred "$window" "the main window"
    if [ "$HOW" = open-file ]; then
      click_button "$window" "$program" "Open File"
    else
      start_then_reset "$window" "$program"
    fi
    box=$(wait_window_of "$PROGRAM_PID" Information 60)
    expect_resting_centred "$box" "the box"
    # The device may go on and bring up more boxes: the window manager's
    # close ends the program whatever shows.
    close_from_wm "$window"
    wait_exit "$PROGRAM_PID" 30 || fail "$CASE: the close request did not end the program"
    [ "$EXIT_STATUS" -eq 0 ] || fail "$CASE: the program ended with status $EXIT_STATUS"
    placed=$((placed + 1))
  done
done
echo "ok: $placed starts on one processor beside $HOGS CPU hogs: every main window and box came to rest centred with its frame"
