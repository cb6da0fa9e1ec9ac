#!/usr/bin/env bash
# Runs a test's command with a /var/lock of its own, where it may make one
# (as root). The programs' lock files otherwise land beside those of every
# test running at the same time. A lock that a killed program left names a
# PID the system soon gives to another process (PIDs wrap within minutes on
# a busy machine), and whichever test's pty gets that number next then seems
# held by it.
#
# Usage: own_lock_folder.sh COMMAND [ARGUMENT...]
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -z "${KORVEL_OWN_LOCK_FOLDER:-}" ] && unshare -m true 2>/dev/null; then
  export KORVEL_OWN_LOCK_FOLDER=1
  # /var/lock is a link to /run/lock on most systems; mount follows it.
  exec unshare -m bash -c 'mount -t tmpfs -o mode=1777 tmpfs /var/lock && exec "$@"' _ "$@"
fi
exec "$@"
