#!/usr/bin/env bash
# The adapter pulled and plugged back: the device goes (loadersim killed, or
# vanishing in the middle of the image), and a new one is bound on
# /dev/ttyS0 inside the program's own mount namespace. The program lets go of
# the port, says why it cannot open it once (not at every retry), takes the
# new device within a few seconds and uses it as after start-up: the dialogue
# armed before the loss, or before the transfer the loss cut, stays armed and
# the new boot runs its whole road, "L" and the whole image included, to
# "Transfer Compelete"; a line the old device left unfinished is not glued to
# the new boot's first (in "ghc", a copy of the console). The status line's
# texts show on the terminal as lines of their own.
source "$(dirname "$0")/lib.sh"
begin_e2e

# program, when the device goes
cases=(
  "imageloader idle"
  "portwatch   armed"
  "portwatch   transfer"
  "portwatch   mid-line"
)

# Lines of the program's stderr that hold $1.
said() { grep -cF -- "$1" "$WORK/program.err" || true; }

for entry in "${cases[@]}"; do
  read -r program when <<<"$entry"
  begin_case "$program-$when"
  image=$(image_of "$program") erase=$(erase_byte_of "$program")
  if [ "$when" = transfer ]; then
    cp "$E2E_DIR/fixtures/large.hex" "$WORK/$image"
    start_sim --scenario vanish --erase "$erase" --until-quiet 1500 --out "$WORK/cut.hex"
  elif [ "$when" = mid-line ]; then
    # The first half of "Boot vmfltot v1.4", then a minute's pause.
    start_sim --scenario split-prompts --split-ms 60000 --answer-timeout 60000 \
      --out "$WORK/unused.hex"
  else
    cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
    start_sim --scenario normal --erase "$erase" --answer-timeout 60000 --out "$WORK/unused.hex"
  fi
  # /dev/ttyS0 is a plain file with the device bound over it: once the
  # device is gone its node can be unmounted, and what shows there meanwhile
  # is no serial port at all.
  : >"$WORK/no-port"
  start_namespace "$WORK/no-port"
  in_namespace mount --bind "$SIM_TTY" /dev/ttyS0
  launch_program "$program"
  window=$(main_window "$program")
  wait_for 30 holds_com1 "$PROGRAM_PID" || fail "$CASE: the program did not open COM1"

  # --- Pulled.
  case $when in
    idle) kill -KILL "$SIM_PID" ;;
    armed)
      press_start "$window" "$program"
      kill -KILL "$SIM_PID"
      ;;
    transfer)
      start_then_reset "$window" "$program"
      wait_sim_exit 60
      [ "$SIM_STATUS" -eq 3 ] || fail "$CASE: loadersim did not vanish: $(tail -n 1 "$WORK/sim.out")"
      answer_box "Transfer Error" 10
      ;;
    mid-line)
      click_button "$window" "$program" "Open File"
      wait_for 30 test -e "$WORK/ghc" || fail "$CASE: Open File made no ghc"
      reset_device
      wait_for 30 grep -qF "(c) Korvel Devices" "$WORK/ghc" || fail "$CASE: the banner was not logged"
      sleep 0.5
      kill -KILL "$SIM_PID"
      ;;
  esac
  wait_for 30 lets_go_of_com1 "$PROGRAM_PID" || fail "$CASE: the port stayed open after the device went"
  wait_for 30 not com1_locked || fail "$CASE: the lock file outlived the port"
  wait_for 30 grep -qF "lost /dev/ttyS0" "$WORK/program.err" ||
    fail "$CASE: the program did not say it lost the port"
  # Three retries: the reason is told at the first and not again.
  wait_for 30 grep -qF "cannot open /dev/ttyS0" "$WORK/program.err" ||
    fail "$CASE: the program did not say why it cannot open the port again"
  sleep 3.5
  [ "$(said "cannot open /dev/ttyS0")" = 1 ] ||
    fail "$CASE: the reason was told $(said "cannot open /dev/ttyS0") times in 3.5 s of retries"
  cpu=$(cpu_over "$PROGRAM_PID" 2)
  below "$cpu" 0.1 || fail "$CASE: retrying the port cost ${cpu}s of CPU in 2 s"
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a box came up for the lost port"

  # --- Plugged back: a new device on /dev/ttyS0 in the program's namespace.
  exec {sim_ctl}>&-
  for file in sim.out sim.err; do mv "$WORK/$file" "$WORK/first-$file"; done
  rm -f "$WORK/sim.ctl"
  # Unarmed, the program leaves the new boot's first prompt unanswered.
  answer_ms=60000
  if [ "$when" = mid-line ]; then answer_ms=2000; fi
  start_sim --scenario normal --erase "$erase" --until-quiet 1500 --out "$WORK/received.hex" \
    --answer-timeout "$answer_ms"
  # The kernel mounts nothing on the vanished device's node: it goes first.
  nsenter -t "$PROGRAM_PID" -m sh -c 'umount /dev/ttyS0 && mount --bind "$1" /dev/ttyS0' _ \
    "$SIM_TTY" || fail "$CASE: could not bind the new device on /dev/ttyS0"
  wait_for 30 holds_com1 "$PROGRAM_PID" || fail "$CASE: the program did not take the new device"
  wait_for 30 grep -qF "/dev/ttyS0 is open again" "$WORK/program.err" ||
    fail "$CASE: the program did not say the port is back"

  # The dialogue: armed from before the loss (or the cut transfer), or armed now.
  if [ "$when" = idle ]; then press_start "$window" "$program"; fi
  reset_device
  if [ "$when" = mid-line ]; then
    wait_sim_exit 30
    grep -q 'result=no-answer' "$WORK/sim.out" ||
      fail "$CASE: the new boot went otherwise: $(tail -n 1 "$WORK/sim.out")"
    printf '%s\r\n' "Korvel boot loader 2.1" "(c) Korvel Devices" "Korvel boot loader 2.1" \
      "(c) Korvel Devices" "Boot vmfltot v1.4" >"$WORK/expected.ghc"
    cmp "$WORK/expected.ghc" "$WORK/ghc" ||
      fail "$CASE: ghc holds other lines: $(tr '\r\n' '|#' <"$WORK/ghc")"
  else
    answer_box "Transfer Compelete" 60
    exec {sim_ctl}>&-
    wait_sim_exit 30
    expect_sim_ok
    records_sent "$WORK/$image" "$program" >"$WORK/expected.hex"
    cmp -s "$WORK/expected.hex" "$WORK/received.hex" ||
      fail "$CASE: the new device received another image"
  fi

  click_button "$window" "$program" Quit
  expect_quit_ends "$PROGRAM_PID" "the program"
  echo "ok: $CASE: lost, told once, back within seconds, retry CPU ${cpu}s in 2 s; $(tail -n 1 "$WORK/sim.out")"
done
