#!/usr/bin/env bash
# One device, the normal road: korvel-flash opens the port, the device is
# reset, the dialogue runs as imageloader's and the image arrives byte for
# byte; status 0 and a summary. Through the pty at its own speed and at the
# line rate, with --wait-complete, with the other erase byte and the other
# prompt, through the erase retries, with stdout on a terminal, where the
# progress is a bar drawn in place, and on the port the tools' settings file
# names.
source "$(dirname "$0")/flash_lib.sh"

# case, loadersim's options, korvel-flash's options
cases=(
  "pty|--erase X|"
  "line-rate|--erase X --line-rate|--wait-complete"
  "erase-e-flash-prompt|--erase E --prompt flash|--erase-command E --wait-complete"
  "erase-retries|--erase X --scenario erase-fails|--wait-complete"
  "terminal|--erase X|"
  "settings-file|--erase X|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name sim_options flash_options <<<"$entry"
  begin_case "$name"
  image="$FIXTURES/logo.hex"
  read -ra sim_args <<<"$sim_options"
  read -ra flash_args <<<"$flash_options"
  start_device dev "${sim_args[@]}"
  port=${DEVICE_TTY[dev]}
  if [ "$name" = terminal ]; then
    command -v script >/dev/null || fail "script (util-linux) is not installed"
    # script(1) gives korvel-flash a terminal for stdout; what it drew lands in flash.out.
    start_flash_on_terminal() {
      (
        for fd in "${DEVICE_CTL[@]}"; do eval "exec $fd>&-"; done
        cd "$WORK" && exec script -qfec "$(printf '%q ' "$BIN_DIR/korvel-flash" --port "$port" "$image")" flash.out
      ) >/dev/null 2>"$WORK/flash.err" </dev/null &
      FLASH_PID=$!
      PIDS+=("$FLASH_PID")
    }
    start_flash_on_terminal
  elif [ "$name" = settings-file ]; then
    # No --port: the tools' settings file names the port.
    mkdir -p "$WORK/config/korvel"
    printf '[General]\nport = %s\n' "$port" >"$WORK/config/korvel/bench-tools.conf"
    XDG_CONFIG_HOME="$WORK/config" XDG_CONFIG_DIRS="$WORK/no-config" start_flash "$image"
  else
    start_flash --port "$port" "${flash_args[@]}" "$image"
  fi
  wait_ports_open 1
  reset_named dev
  wait_flash 60
  expect_flash_status 0
  wait_device dev 30
  expect_image_exact dev "$image"

  out="$WORK/flash.out"
  # The dialogue's status texts in their order, after the port's own.
  statuses=$(grep -oE 'Connected, Press reset key|Send 0x20|Erase start !|Download start|Programming complete' "$out" | uniq | tr '\n' '|')
  expected="Connected, Press reset key|Send 0x20|Erase start !|Download start|"
  [[ " $flash_options " == *" --wait-complete "* ]] && expected+="Programming complete|"
  [ "$statuses" = "$expected" ] || fail "$CASE: status texts '$statuses', not '$expected'"
  grep -q '< Boot vmfltot v1.4' "$out" || fail "$CASE: the device's lines are not in the output"
  summary=$(summary_of "$port")
  [[ $summary == *"status 0, flashed: "* ]] || fail "$CASE: summary '$summary'"
  if [ "$name" = terminal ]; then
    # Box texts go to stderr, which script(1) also hands the terminal.
    grep -q 'Transfer Compelete' "$out" || fail "$CASE: no 'Transfer Compelete' on the terminal"
    grep -q $'\r\e\\[K' "$out" || fail "$CASE: the bar is never cleared in place"
    grep -qE '\[#{30}\] 100%  [0-9]+ of [0-9]+ bytes' "$out" || fail "$CASE: no full bar drawn"
    grep -q 'sent [0-9]*%' "$out" && fail "$CASE: progress lines on a terminal, where the bar is"
  else
    grep -q 'Transfer Compelete' "$WORK/flash.err" ||
      fail "$CASE: the box's text is not on stderr"
    # Not a terminal: a line at each tenth.
    [ "$(grep -c 'sent [0-9]*0% (' "$out")" -eq 10 ] ||
      fail "$CASE: $(grep -c 'sent ' "$out") progress lines, not 10"
    total=$(stat -c %s "$WORK/dev.wire")
    grep -q "sent 100% ($total of $total bytes)" "$out" ||
      fail "$CASE: the progress does not end at the $total bytes the device took"
  fi
  case $name in
    line-rate | erase-e-flash-prompt | erase-retries)
      [ "$DEVICE_STATUS" -eq 0 ] || fail "$CASE: loadersim: $(device_summary dev)"
      ;;
  esac
  if [ "$name" = erase-retries ]; then
    grep -q 'Can not erase!' "$WORK/flash.err" || fail "$CASE: no 'Can not erase!' on stderr"
  fi
  echo "ok: $CASE: $(summary_of "$port")"
done
