#!/usr/bin/env bash
# The harness ends only what it started and what still runs. A number in its
# list whose process has ended may name another test's process by then, as a
# stranger's process stands in for here: that one must live on.
source "$(dirname "$0")/../harness.sh"

# Started by a shell that then exits: running, but no child of this one.
bash -c 'sleep 60 >/dev/null 2>&1 & echo $!' >"$WORK/stranger"
stranger=$(cat "$WORK/stranger")
sleep 60 &
ours=$!
sleep 0 &
ended=$!
wait "$ended"

# Alive and not a zombie: a signal takes a moment to end a process. The
# state follows the command name, as cpu_ms reads the fields.
runs() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  fields=${stat##*) }
  [ "${fields%% *}" != Z ]
}

end_processes "$stranger" "$ours" "$ended"
sleep 0.5
alive=0
runs "$stranger" && alive=1
kill "$stranger" 2>/dev/null || true
[ "$alive" -eq 1 ] || fail "a process that is not the harness's own was ended"
! kill -0 "$ours" 2>/dev/null || fail "the harness's own running process was left running"
echo "ok: only the harness's own running processes are ended"
