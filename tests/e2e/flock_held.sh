#!/usr/bin/env bash
# The device's flock holds where the lock file is gone: portwatch holds
# loadersim's pseudo-terminal, its lock file is removed (as the tools' advice
# says to do with a lock that cannot be read), and root's imageloader and
# korvel-flash, which the exclusive open does not stop, stay off the device
# all the same and name the holder. Once portwatch quits, imageloader takes
# the device at its next try.
source "$(dirname "$0")/lib.sh"
begin_e2e

cp "$E2E_DIR/fixtures/logo.hex" "$WORK/logo.hex"
said() { grep -qF -- "$2" "$WORK/$1.err"; }

start_sim --scenario normal --erase X
ln -s "$SIM_TTY" "$WORK/port"
own_lock="/var/lock/LCK..$(printf '%s' "${SIM_TTY#/dev/}" | tr / _)"

launch_plain portwatch holder --port "$SIM_TTY"
holder=$PROGRAM_PID
wait_for 10 holds_device "$holder" "$SIM_TTY" ||
  fail "portwatch did not open $SIM_TTY: $(cat "$WORK/holder.err")"
wait_for 5 test -e "$own_lock" || fail "portwatch made no lock file $own_lock"
rm "$own_lock"

reason="held by portwatch, process $holder, which has locked the device (flock)"
launch_plain imageloader second --port "$WORK/port"
second=$PROGRAM_PID
wait_for 10 said second "cannot open $WORK/port: $reason" ||
  fail "imageloader did not say who holds the device: $(cat "$WORK/second.err")"
sleep 2.5 # two retries
! holds_device "$second" "$SIM_TTY" || fail "root's imageloader opened the device beside portwatch"
[ ! -e "$own_lock" ] || fail "imageloader made a lock file for a device it does not hold"

launch_plain korvel-flash flash --port "$SIM_TTY" --timeout 5 "$WORK/logo.hex"
wait_exit "$PROGRAM_PID" 20 || fail "korvel-flash did not give up on a held device"
[ "$EXIT_STATUS" = 4 ] || fail "korvel-flash ended with status $EXIT_STATUS, not 4"
said flash "cannot open $SIM_TTY: $reason" ||
  fail "korvel-flash did not say who holds the device: $(cat "$WORK/flash.err")"
holds_device "$holder" "$SIM_TTY" || fail "portwatch lost the device"

end_cleanly portwatch "$holder"
wait_for 5 holds_device "$second" "$SIM_TTY" ||
  fail "imageloader did not take the device once portwatch ended"
end_cleanly imageloader "$second"
[ ! -e "$own_lock" ] || fail "imageloader left its lock file"
echo "ok: the flock kept root's programs off the device without its lock file"
