#!/usr/bin/env bash
# One device, two names: loadersim's pseudo-terminal and a link to it, as
# /dev/serial/by-id/ names an adapter. While one program holds the device by
# one name, another given the other name stays off it and says who holds it
# and as what, for each pair of imageloader, portwatch and korvel-flash, as
# root (which the exclusive open does not stop), and as an ordinary user
# (whom it stops, before any lock file is read). The holder's lock stands
# under the device's own name, and none under the link's; once the holder
# ends, a windowed program takes the device at its next try.
source "$(dirname "$0")/lib.sh"
begin_e2e

cp "$E2E_DIR/fixtures/logo.hex" "$WORK_ROOT/logo.hex"

# Starts program $1 on port $2, its output in $WORK/$3.out and .err.
start_on() {
  local program=$1 port=$2 log=$3
  if [ "$program" = korvel-flash ]; then
    launch_plain korvel-flash "$log" --port "$port" --timeout 60 "$WORK_ROOT/logo.hex"
  else
    launch_plain "$program" "$log" --port "$port"
  fi
}

said() { grep -qF -- "$2" "$WORK/$1.err"; }
lock_names() { [ "$(cat "$1" 2>/dev/null)" = "$(printf '%10d' "$2")" ]; }

# holder | the other program | which name the holder takes: device or link |
# the other program's user
cases=(
  "portwatch|imageloader|device|root"
  "imageloader|portwatch|link|root"
  "portwatch|korvel-flash|link|root"
  "korvel-flash|portwatch|device|root"
  "imageloader|korvel-flash|device|root"
  "korvel-flash|imageloader|link|root"
  "portwatch|imageloader|device|nobody"
  "imageloader|korvel-flash|link|nobody"
)
chmod 755 "$WORK_ROOT"
chmod 644 "$WORK_ROOT/logo.hex"
for entry in "${cases[@]}"; do
  IFS='|' read -r holder_program second_program holder_name second_user <<<"$entry"
  begin_case "$holder_program-then-$second_program-$holder_name-$second_user"
  chmod 755 "$WORK"
  start_sim --scenario normal --erase X
  # Any user may open the device: only the holder keeps one off it.
  chmod 666 "$SIM_TTY"
  mkdir -p "$WORK/serial/by-id"
  link="$WORK/serial/by-id/usb-Korvel_Bench-if00-port0"
  ln -s "$SIM_TTY" "$link"
  if [ "$holder_name" = device ]; then
    holder_port=$SIM_TTY second_port=$link
  else
    holder_port=$link second_port=$SIM_TTY
  fi
  own_lock="/var/lock/LCK..$(printf '%s' "${SIM_TTY#/dev/}" | tr / _)"
  link_lock="/var/lock/LCK..$(printf '%s' "$link" | tr / _)"

  start_on "$holder_program" "$holder_port" holder
  holder=$PROGRAM_PID
  wait_for 10 holds_device "$holder" "$SIM_TTY" ||
    fail "$CASE: $holder_program did not open $holder_port: $(cat "$WORK/holder.err")"
  wait_for 5 lock_names "$own_lock" "$holder" ||
    fail "$CASE: no lock of $holder_program's under the device's own name $own_lock"
  [ ! -e "$link_lock" ] || fail "$CASE: a lock stands under the link's name"

  # The reason names the holder, and the device's own name where the
  # program was given the link.
  as_name=
  [ "$second_port" = "$SIM_TTY" ] || as_name=", as $SIM_TTY"
  reason="cannot open $second_port: held by $holder_program, process $holder$as_name (lock file $own_lock)"
  launch_as=
  [ "$second_user" = root ] || launch_as=$second_user
  LAUNCH_AS=$launch_as start_on "$second_program" "$second_port" second
  second=$PROGRAM_PID
  if [ "$second_program" = korvel-flash ]; then
    wait_exit "$second" 20 || fail "$CASE: korvel-flash did not give up on a held port"
    [ "$EXIT_STATUS" = 4 ] || fail "$CASE: korvel-flash ended with status $EXIT_STATUS, not 4"
    said second "$reason" || fail "$CASE: korvel-flash did not say who holds the port: $(cat "$WORK/second.err")"
  else
    wait_for 10 said second "$reason" ||
      fail "$CASE: $second_program did not say who holds the port: $(cat "$WORK/second.err")"
    sleep 1.5 # a retry or two
    ! holds_device "$second" "$SIM_TTY" || fail "$CASE: $second_program opened the held device"
    [ "$(grep -c 'held by' "$WORK/second.err")" = 1 ] || fail "$CASE: the reason was told again"
  fi
  holds_device "$holder" "$SIM_TTY" || fail "$CASE: $holder_program lost the device"
  lock_names "$own_lock" "$holder" || fail "$CASE: the holder's lock was changed or removed"

  end_cleanly "$holder_program" "$holder"
  if [ "$second_program" != korvel-flash ]; then
    wait_for 5 holds_device "$second" "$SIM_TTY" ||
      fail "$CASE: $second_program did not take the device once its holder ended: $(tail -n 1 "$WORK/second.err")"
    wait_for 5 lock_names "$own_lock" "$second" ||
      fail "$CASE: $second_program's lock is not under the device's own name"
    end_cleanly "$second_program" "$second"
  fi
  [ ! -e "$own_lock" ] || fail "$CASE: a lock was left once both programs ended"
  echo "ok: $CASE: the second program stayed off the device while it was held"
done
