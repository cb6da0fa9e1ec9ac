#!/usr/bin/env bash
# Each way a port's run can fail, with its exit status, the reason on stderr
# and in the summary: an image the core refuses (read and checked before any
# port opens, so no device is touched), the device that stops reading part
# way, the device gone in the middle of the image or while waiting, no boot
# before the time-out, a loader that stops answering (it wants the other erase
# byte), a port that cannot be opened, SIGINT while waiting and
# in the middle of an image at the line rate, a bad command line, and one
# device named twice.
source "$(dirname "$0")/flash_lib.sh"

bad_records="$WORK_ROOT/bad-records.hex"
# The third line holds something other than hexadecimal pairs.
sed '3s/^\(S1..\)../\1ZZ/' "$FIXTURES/logo.hex" >"$bad_records"

# case | image | what the test does to the device | options | status | on stderr | in the summary
cases=(
  "no-image|missing.hex|nothing||1|FILE open Error: No such file or directory|failed: the image was refused: FILE open Error"
  "bad-record|$bad_records|nothing||1|FILE format Error(line 3)|failed: the image was refused: FILE format Error(line 3)"
  "stall|$FIXTURES/large.hex|reset:--scenario stall --stall-ms 3000||1|Transfer Error(|failed: Transfer Error("
  "gone-mid-image|$FIXTURES/large.hex|reset:--scenario vanish||1|Transfer Error(|failed: Transfer Error("
  "gone-while-waiting|$FIXTURES/logo.hex|kill|--timeout 3|3|trying to open it again every second|timed out: the port was lost and has not come back within 3 s"
  "no-boot|$FIXTURES/logo.hex|nothing|--timeout 2|3|timed out: no boot within 2 s|timed out: no boot within 2 s: was the device reset?"
  "loader-stops|$FIXTURES/logo.hex|reset:--erase E|--timeout 2|3|after \"Erase start !\"|timed out: nothing more from the loader within 2 s after \"Erase start !\""
  "no-port|$FIXTURES/logo.hex|absent||4|no such device|not opened: cannot open"
  "held-port|$FIXTURES/logo.hex|held||4|: held by |not opened: cannot open"
  "interrupted|$FIXTURES/logo.hex|interrupt||130|SIGINT: ending every port|interrupted: by SIGINT"
  "interrupted-mid-image|$FIXTURES/large.hex|reset-interrupt:--line-rate||130|SIGINT: ending every port|interrupted: by SIGINT"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name image action options status on_stderr in_summary <<<"$entry"
  begin_case "$name"
  read -ra flash_args <<<"$options"
  sim_options=
  [[ $action == reset*:* ]] && sim_options=${action#*:}
  read -ra sim_args <<<"$sim_options"
  start_device dev --erase X "${sim_args[@]}"
  port=${DEVICE_TTY[dev]}
  [ "$action" = absent ] && port="$WORK/no-such-tty"
  if [ "$action" = kill ]; then
    # Through a link, taken away with the device: a later test's pty may get
    # the same number, and the retries must not find that one.
    ln -s "$port" "$WORK/dev-link"
    port="$WORK/dev-link"
  fi
  if [ "$action" = held ]; then
    FLASH_LOG=holder start_flash --port "$port" --timeout 60 "$image"
    holder=$FLASH_PID
    FLASH_LOG=holder wait_ports_open 1
  fi

  started=$SECONDS
  start_flash --port "$port" "${flash_args[@]}" "$image"
  case $action in
    reset:*)
      wait_ports_open 1
      reset_named dev
      ;;
    kill)
      wait_ports_open 1
      rm "$WORK/dev-link"
      kill "${DEVICE_PID[dev]}"
      ;;
    interrupt)
      wait_ports_open 1
      kill -INT "$FLASH_PID"
      ;;
    reset-interrupt:*)
      wait_ports_open 1
      reset_named dev
      wait_for 30 grep -q 'sent 10%' "$WORK/flash.out" || fail "$CASE: the image did not start"
      interrupted_at=$SECONDS
      kill -INT "$FLASH_PID"
      ;;
  esac
  wait_flash 60
  expect_flash_status "$status"
  grep -qF -- "$on_stderr" "$WORK/flash.err" ||
    fail "$CASE: '$on_stderr' is not on stderr"
  summary=$(summary_of "$port")
  [[ $summary == *"status $status, $in_summary"* ]] || fail "$CASE: summary '$summary'"

  case $name in
    no-image | bad-record)
      # Refused before any port opened, without a reset.
      grep -q 'Connected' "$WORK/flash.out" && fail "$CASE: a port was opened for a refused image"
      [ $((SECONDS - started)) -lt 10 ] || fail "$CASE: the refusal took $((SECONDS - started)) s"
      ;;
    stall | gone-mid-image)
      # Part of the image went, not all, and the run says so.
      [[ $summary =~ ([0-9]+)\ bytes\ sent ]] || fail "$CASE: no byte count in '$summary'"
      [ "${BASH_REMATCH[1]}" -gt 1000 ] || fail "$CASE: the image did not start: '$summary'"
      grep -q 'Transfer Compelete' "$WORK/flash.err" && fail "$CASE: 'Transfer Compelete' for a part"
      wait_device dev 30
      if [ "$name" = gone-mid-image ]; then
        [ "$DEVICE_STATUS" -eq 3 ] || fail "$CASE: loadersim did not vanish: $(device_summary dev)"
      fi
      ;;
    gone-while-waiting)
      grep -qF "lost $port" "$WORK/flash.err" || fail "$CASE: the loss of $port is not told"
      ;;
    no-boot)
      [ $((SECONDS - started)) -lt 10 ] || fail "$CASE: a 2 s time-out took $((SECONDS - started)) s"
      ;;
    held-port)
      kill -0 "$holder" || fail "$CASE: the program holding the port ended"
      kill "$holder"
      ;;
    interrupted-mid-image)
      # Stopped at its next byte, not after the whole image.
      [ $((SECONDS - interrupted_at)) -le 2 ] ||
        fail "$CASE: the interrupt took $((SECONDS - interrupted_at)) s"
      grep -q 'Transfer' "$WORK/flash.err" && fail "$CASE: a box for an interrupted transfer"
      ;;
  esac
  echo "ok: $CASE: $summary"
done

# A bad command line: status 2, the fault and a hint on stderr, nothing else.
# Which faults the parser finds, and in what words, its own table holds.
begin_case usage
start_flash --baud 9600 logo.hex
wait_flash 10
expect_flash_status 2
[ ! -s "$WORK/flash.out" ] || fail "$CASE: a usage error wrote to stdout"
grep -q "^Try 'korvel-flash --help' for more information.$" "$WORK/flash.err" ||
  fail "$CASE: no hint to --help"
echo "ok: $CASE: $(head -n 1 "$WORK/flash.err")"

# One device by its own node and by a link to it: two workers would split its
# loader's prompts, so the run is refused before either name is opened.
begin_case one-device-twice
start_device dev --erase X
node=$(readlink -f "${DEVICE_TTY[dev]}")
start_flash --port "$node" --port "${DEVICE_TTY[dev]}" "$FIXTURES/logo.hex"
wait_flash 10
expect_flash_status 2
[ ! -s "$WORK/flash.out" ] || fail "$CASE: a refused command line wrote to stdout"
grep -qxF "korvel-flash: Ports '$node' and '${DEVICE_TTY[dev]}' are one device." "$WORK/flash.err" ||
  fail "$CASE: both names are not on stderr: $(head -n 1 "$WORK/flash.err")"
echo "ok: $CASE: $(head -n 1 "$WORK/flash.err")"
