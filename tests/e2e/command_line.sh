#!/usr/bin/env bash
# The command line of both programs as a user meets it: help and version
# (with or without a display), usage errors, and no display to open. Each
# ends at once with its exit status and its text, opens no window and never
# aborts. Needs no root: nothing here reaches a port.
source "$(dirname "$0")/lib.sh"
require_tools Xvfb xdotool xauth
ulimit -c 0

version=$(sed -n 's/^project(.* VERSION \([0-9][0-9.]*\) .*/\1/p' "$E2E_DIR/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in the top CMakeLists.txt"

# A live display, where a window opened by mistake would show.
start_xvfb
live=$DISPLAY
# A display that refuses a client without its cookie.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$WORK/locked.auth" add :0 . "$cookie"
start_xvfb -auth "$WORK/locked.auth"
locked=$DISPLAY
export DISPLAY=$live
# A display number no server has.
dead=":$((${live#:} + 4000))"

hint() { echo "Try '$1 --help' for more information."; }

# One usage error of each kind the real program meets (its own option, Qt's,
# one argument too many); the others are rows of
# window/startup/tests/command_line_test.cpp.
# name | program | display | arguments | status | a line stdout must hold (empty: nothing) | stderr
#   display: live, none (neither DISPLAY nor WAYLAND_DISPLAY), xcb-none (QT_QPA_PLATFORM=xcb,
#   no DISPLAY), dead (no server there), locked (the server refuses), wayland-none
cases=(
  "help|imageloader|live|--help|0|^  logo\.hex +the image sent|"
  "help-portwatch|portwatch|live|-h|0|^  ghc +the capture file|"
  "help-over-ssh|portwatch|xcb-none|--help|0|^Serial port: 57600 baud|"
  "version|imageloader|live|--version|0|^imageloader $version\$|"
  "version-no-display|portwatch|none|-v|0|^portwatch $version\$|"
  "unknown-option|imageloader|live|--bogus|2||imageloader: Unknown option 'bogus'.\n$(hint imageloader)"
  "qt-option|portwatch|live|-platform offscreen|2||portwatch: Unknown option 'platform'.\n$(hint portwatch)"
  "extra-argument|portwatch|none|os.hex.tmp|2||portwatch: Unexpected argument 'os.hex.tmp'.\n$(hint portwatch)"
  "image-no-display|imageloader|none|logo.hex|1||imageloader: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"
  "no-display|imageloader|none||1||imageloader: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"
  "no-display-port|portwatch|none|--port /dev/ttyUSB0|1||portwatch: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"
  "xcb-no-display|portwatch|xcb-none||1||portwatch: DISPLAY is not set"
  "no-x-server|imageloader|dead||1||imageloader: cannot connect to the X display '$dead': no X server there, or it refused the connection"
  "display-refuses|portwatch|locked||1||portwatch: the X display '$locked' refused the connection: Authorization required, but no authorization protocol specified"
  "no-compositor|imageloader|wayland-none||1||imageloader: cannot connect to the Wayland display 'korvel-none'"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name program display arguments status stdout_line stderr_text <<<"$entry"
  begin_case "$name"
  environment=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE)
  case "$display" in
    live) environment+=(DISPLAY="$live" QT_QPA_PLATFORM=xcb) ;;
    none) ;;
    xcb-none) environment+=(QT_QPA_PLATFORM=xcb) ;;
    dead) environment+=(DISPLAY="$dead") ;;
    locked) environment+=(DISPLAY="$locked" XAUTHORITY="$WORK/no-cookie") ;;
    wayland-none) environment+=(QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=korvel-none XDG_RUNTIME_DIR="$WORK") ;;
  esac
  read -r -a words <<<"$arguments"
  started=$SECONDS
  set +e
  (cd "$WORK" && exec env "${environment[@]}" timeout 20 "$BIN_DIR/$program" "${words[@]}") \
    >"$WORK/stdout" 2>"$WORK/stderr"
  got=$?
  set -e
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status; stderr: $(cat "$WORK/stderr")"
  [ $((SECONDS - started)) -le 5 ] || fail "$name: took $((SECONDS - started)) s to end"
  if [ -n "$stdout_line" ]; then
    grep -E -q -- "$stdout_line" "$WORK/stdout" || fail "$name: no line '$stdout_line' in: $(cat "$WORK/stdout")"
  else
    [ ! -s "$WORK/stdout" ] || fail "$name: printed on stdout: $(cat "$WORK/stdout")"
  fi
  printf '%b\n' "${stderr_text}" | sed '/^$/d' >"$WORK/expected.err"
  diff -u "$WORK/expected.err" "$WORK/stderr" >&2 || fail "$name: not the expected stderr"
  [ -z "$(DISPLAY=$live xdotool search --onlyvisible --name 'Monitoring' 2>/dev/null)" ] ||
    fail "$name: a window opened"
  echo "ok: $name: status $got"
done
