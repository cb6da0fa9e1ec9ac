#!/usr/bin/env bash
# Lock files on COM1 in the forms other programs write them: ten characters
# and LF (the FHS's form), a binary int, QLockFile's lines (QSerialPort's
# programs), minicom's. While the process a lock names lives, portwatch leaves
# the port and the file alone, as root or as another user, and takes the port
# the second after that process ends; a lock whose process has ended is
# taken over at once, and ours is then in the FHS form. A stale lock it may
# not remove keeps it off the port too.
source "$(dirname "$0")/lib.sh"
require_root
start_xvfb

lock=/var/lock/LCK..ttyS0

# The lock file's bytes for PID $2 in form $1.
lock_text() {
  local form=$1 pid=$2
  case "$form" in
    fhs) printf '%10d\n' "$pid" ;;
    binary) perl -e 'print pack("i", $ARGV[0])' "$pid" ;;
    qlockfile)
      printf '%d\ncutecom\n%s\n%s\n%s\n' "$pid" "$(hostname)" "$(head -c 32 /etc/machine-id)" \
        "$(head -c 36 /proc/sys/kernel/random/boot_id)"
      ;;
    minicom) printf '%10d minicom %s\n' "$pid" bench ;;
  esac
}

fhs_text_of() { printf '%10d\n' "$1"; }
lock_is() { in_namespace cat "$lock" 2>/dev/null | cmp -s - "$1"; }
said() { grep -qF -- "$1" "$WORK/program.err"; }

# name | lock form | holder: live, ended | who runs the holder and the program | owner of the
# lock file | what comes of it: kept (the port stays the holder's), taken, stuck (stale, not ours
# to remove)
cases=(
  "fhs-live|fhs|live|root|root|kept"
  "fhs-ended|fhs|ended|root|root|taken"
  "binary-live|binary|live|root|root|kept"
  "binary-ended|binary|ended|root|root|taken"
  "qlockfile-live|qlockfile|live|root|root|kept"
  "qlockfile-ended|qlockfile|ended|root|root|taken"
  "minicom-live|minicom|live|root|root|kept"
  "minicom-ended|minicom|ended|root|root|taken"
  "fhs-live-user|fhs|live|nobody|nobody|kept"
  "fhs-ended-user|fhs|ended|nobody|nobody|taken"
  "fhs-ended-root-file-user|fhs|ended|nobody|root|stuck"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name form holder user owner outcome <<<"$entry"
  begin_case "$name"
  start_sim --scenario normal --erase E
  start_namespace
  chmod 755 "$WORK_ROOT" "$WORK"
  chmod 666 "$SIM_TTY"
  if [ "$holder" = live ]; then
    setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups sleep 300 &
    holder_pid=$!
    PIDS+=("$holder_pid")
  else
    holder_pid=$(setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups sh -c 'echo $$')
  fi
  lock_text "$form" "$holder_pid" >"$WORK/lock.before"
  in_namespace sh -c 'cat >"$1" && chown "$2" "$1" && chmod 644 "$1"' _ "$lock" "$owner" \
    <"$WORK/lock.before"
  run_as=$user
  [ "$run_as" = root ] && run_as=
  launch_program portwatch "$WORK" "$run_as"
  program=$PROGRAM_PID
  main_window portwatch >/dev/null

  case "$outcome" in
    kept)
      wait_for 30 said "cannot open /dev/ttyS0: held by sleep, process $holder_pid (lock file $lock)" ||
        fail "$CASE: the program did not say who holds the port: $(cat "$WORK/program.err")"
      sleep 1.5 # a retry or two
      ! holds_com1 "$program" || fail "$CASE: the program opened COM1 beside the lock's holder"
      lock_is "$WORK/lock.before" || fail "$CASE: the holder's lock file was changed or removed"
      [ "$(grep -c 'held by' "$WORK/program.err")" = 1 ] || fail "$CASE: the reason was told again"
      # Once the holder ends, its lock is stale: the next try takes the port.
      kill "$holder_pid"
      wait "$holder_pid" 2>/dev/null || true
      wait_for 30 holds_com1 "$program" || fail "$CASE: the port was not taken after its holder ended"
      ;;
    taken)
      wait_for 30 holds_com1 "$program" || fail "$CASE: the stale lock kept the program off COM1"
      ;;
    stuck)
      wait_for 30 said "cannot open /dev/ttyS0: the lock file $lock of process $holder_pid, which has ended, cannot be removed (Operation not permitted)" ||
        fail "$CASE: the program did not say why: $(cat "$WORK/program.err")"
      ! holds_com1 "$program" || fail "$CASE: the program opened COM1 beside a lock"
      lock_is "$WORK/lock.before" || fail "$CASE: a lock the program may not remove was changed"
      ;;
  esac
  if [ "$outcome" != stuck ]; then
    fhs_text_of "$program" >"$WORK/lock.ours"
    lock_is "$WORK/lock.ours" ||
      fail "$CASE: the program's lock is not its PID in the FHS form: $(in_namespace od -c "$lock")"
  fi
  kill "$program"
  wait "$program" 2>/dev/null || true
  echo "ok: $CASE: $outcome"
done
