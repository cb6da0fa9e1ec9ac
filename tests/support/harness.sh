# shellcheck shell=bash
# The one shell harness of the end-to-end tests (tests/e2e/lib.sh), the
# bench (bench/lib.sh), scripts/demo and scripts/soak: the real programs,
# exactly as built, against loadersim, with real X input under Xvfb. COM1
# (/dev/ttyS0) is loadersim's pseudo-terminal, bind-mounted in a private
# mount namespace.
#
# Sourced with BIN_DIR set to the build's bin/ folder.
#
# With WINE_BIN_DIR set as well (the Windows build's bin/), the programs are
# that build's, run under wine (WINE, WINESERVER): each namespace then has a
# wine server of its own, which no wine outside can reach and which opens
# COM1 there, on a copy-on-write view of the wine prefix WINE_PREFIX_LOWER,
# or on a prefix of its own made at the first wine program when that is
# empty (run_wine). loadersim and the other helpers still come from BIN_DIR.
# shellcheck disable=SC2034 # what is set here for the scripts that source it

set -euo pipefail

SKIP=77
: "${BIN_DIR:?BIN_DIR must name the bin folder of a build}"
SUPPORT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The end-to-end tests' images, which the bench and the demo send too.
E2E_DIR=$(cd "$SUPPORT_DIR/../e2e" && pwd)
WORK=$(mktemp -d /tmp/korvel-e2e.XXXXXX)
# WORK moves into a sub-folder for each case of a table (begin_case).
WORK_ROOT=$WORK
PIDS=()
# The write end of loadersim's reset FIFO, once start_sim has opened it.
sim_ctl=
CLK_TCK=$(getconf CLK_TCK)

# Ends those of the processes named that are still running children of this
# shell, and reaps them. One that has ended is left alone: once reaped, its
# number is free, and on a busy machine it soon names another test's process.
end_processes() {
  local pid running
  running=" $(jobs -rp | tr '\n' ' ') "
  for pid in "$@"; do
    if [[ $running == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

# The last screenshot a script took (screenshot), shown again if it fails.
LAST_SCREENSHOT=

# What a failed script leaves to read: the stderr of every program of the
# case (loadersim's first), the screen as it was at the end and the last
# screenshot the script took; the work folder holding them is kept.
report_failure() {
  local file shown=" "
  for file in "$WORK/sim.err" "$WORK"/*.err; do
    [ -s "$file" ] && [[ $shown != *" $file "* ]] || continue
    shown+="$file "
    echo "--- $(basename "$file" .err) stderr ($file)" >&2
    tail -n 25 "$file" >&2
  done
  if [ -n "${XVFB_PID:-}" ] && kill -0 "$XVFB_PID" 2>/dev/null && command -v import >/dev/null &&
    import -window root "$WORK/screen-at-failure.png" 2>/dev/null; then
    echo "--- the screen at the failure: $WORK/screen-at-failure.png" >&2
  fi
  if [ -n "$LAST_SCREENSHOT" ] && [ -f "$LAST_SCREENSHOT" ]; then
    echo "--- the last screenshot taken: $LAST_SCREENSHOT" >&2
  fi
  KEEP_WORK=1
}

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIP" ]; then report_failure; fi
  end_wine_session
  end_processes "${PIDS[@]}"
  if [ -z "${KEEP_WORK:-}" ]; then rm -rf "$WORK_ROOT"; else echo "work folder kept: $WORK_ROOT" >&2; fi
}
trap cleanup EXIT

# Ends the script as failed, saying why; cleanup adds what there is to read.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Saves a screenshot of window $1 (with ImageMagick's import options after
# $2) as $2, and remembers it for a failure's report.
screenshot() {
  local window=$1 file=$2
  shift 2
  LAST_SCREENSHOT=$file
  import -window "$window" "$@" "$file"
}

# Fails unless every named command is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
  done
}

require_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root, to bind-mount the simulated device on /dev/ttyS0 in a private mount namespace"
    exit $SKIP
  fi
  require_tools Xvfb xdotool unshare
}

# How an end-to-end test begins: root (or it skips), the tools it names
# besides the usual ones, and a display of its own.
begin_e2e() {
  require_root
  require_tools "$@"
  start_xvfb
}

# --- The two programs, as monu.cpp lays out their windows: every script takes
# captions, image files, erase bytes and the places of controls from
# window_facts.sh, which a unit test holds against the window itself.
# shellcheck source=window_facts.sh
source "$SUPPORT_DIR/window_facts.sh"

# Prints fact $2 (caption, image, erase) of program $1.
program_fact() {
  local key="$1.$2"
  [ -n "${PROGRAM_FACTS[$key]+set}" ] || fail "no $2 known for program '$1'"
  echo "${PROGRAM_FACTS[$key]}"
}
caption_of() { program_fact "$1" caption; }
image_of() { program_fact "$1" image; }
erase_byte_of() { program_fact "$1" erase; }
# loadersim's options that end its run once program $1's image is in:
# portwatch sends to the end of the file, past the end record, so loadersim
# ends on a quiet line of $2 ms (1500 unless given).
sim_end_options() {
  if [ "$1" = portwatch ]; then echo "--until-quiet ${2:-1500}"; fi
}

# Prints the place of program $1's button captioned $2.
button() {
  local key="$1.$2"
  [ -n "${BUTTONS[$key]+set}" ] || fail "program '$1' has no button '$2'"
  echo "${BUTTONS[$key]}"
}

# Clicks the middle of the control at x, y, width, height of the window's client area.
click_control() {
  local window=$1 x=$2 y=$3 w=$4 h=$5
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}

# Clicks button $3 of program $2 in window $1.
click_button() {
  local place
  place=$(button "$2" "$3") || exit 1
  # shellcheck disable=SC2086 # the place is four numbers
  click_control "$1" $place
}

# Clicks into the console of window $1, which gives it the keyboard.
click_console() {
  # shellcheck disable=SC2086
  click_control "$1" $CONSOLE
}

# Waits until the program of window $1 has taken every click and key sent
# to it so far: it answers a ping from the queue its input comes through.
took_input() {
  "$BIN_DIR/window_ping" "$1" 60 || fail "${CASE:+$CASE: }window $1 did not take its input"
}

# Succeeds when the command fails: for wait_for.
not() { ! "$@"; }

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# Starts an X server, with the Xvfb options given besides, and points
# DISPLAY at it. -noreset: the server would otherwise reset whenever its last
# client leaves (a finished xdotool), and a program connecting at that moment
# is refused. XVFB_PID is the server, for whoever counts what it does.
# shellcheck disable=SC2120 # only some callers give options
start_xvfb() {
  local display_fd number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset "$@" \
    >>"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  PIDS+=("$XVFB_PID")
  read -r -t 20 number <&"$display_fd" || fail "Xvfb did not start: $(tail -n 3 "$WORK/xvfb.log")"
  exec {display_fd}<&-
  export DISPLAY=":$number"
}

# Starts loadersim with the given options; its stdin is a FIFO fed by reset.
start_sim() {
  mkfifo "$WORK/sim.ctl"
  "$BIN_DIR/loadersim" "$@" <"$WORK/sim.ctl" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  exec {sim_ctl}>"$WORK/sim.ctl"
  wait_for 30 test -s "$WORK/sim.out" || fail "loadersim printed no device path"
  SIM_TTY=$(head -n 1 "$WORK/sim.out")
  [ -c "$SIM_TTY" ] || fail "loadersim's device '$SIM_TTY' is not a character device"
}

# The device's reset button.
reset_device() { echo reset >&"$sim_ctl"; }

# Presses "Start" of program $2 in window $1; once it returns, the click has
# armed the dialogue.
press_start() {
  click_button "$1" "$2" Start
  took_input "$1"
}

# Presses "Start" of program $2 in window $1 and, once the click is in,
# resets the device.
start_then_reset() {
  press_start "$1" "$2"
  reset_device
}

# The mount namespace: as root a plain one, otherwise inside a user namespace
# where the system allows one.
namespace_command() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "unshare -m"
  elif unshare -r -m true 2>/dev/null; then
    echo "unshare -r -m"
  else
    return 1
  fi
}

# Presses Enter on box $1, which closes it by its default button.
press_enter() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  # The box has the focus in X; the key must reach it once the toolkit too
  # has moved its focus there.
  took_input "$1"
  xdotool key --clearmodifiers Return
}

# True while no process shows an "Information" box.
no_box_shown() { [ -z "$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null)" ]; }

# Waits for the "Information" box of the program, checks its text and
# presses Enter on it.
answer_box() {
  local expected=$1 seconds=${2:-30}
  local box
  box=$(wait_window_of "$PROGRAM_PID" Information "$seconds") || exit 1
  press_enter "$box"
  local deadline=$((SECONDS + 30))
  while [ "$(find_window_of "$PROGRAM_PID" Information)" = "$box" ]; do
    [ $SECONDS -lt $deadline ] || fail "box '$expected' did not close on Enter"
    sleep 0.1
  done
}

# CPU milliseconds (user + system, every thread, live or ended) process $1
# has used so far. The fields are counted from the end of the command name,
# which may hold spaces and parentheses; a tick is 1/CLK_TCK s. Builtins only,
# so that sampling costs no fork.
cpu_ms() {
  local stat fields
  read -r stat <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo $(((fields[11] + fields[12]) * 1000 / CLK_TCK))
}

# The same in seconds, two decimals.
cpu_seconds() {
  local ms
  ms=$(cpu_ms "$1") || return 1
  printf '%d.%02d\n' $((ms / 1000)) $((ms % 1000 / 10))
}

# Microseconds on the wall clock, without a fork.
now_us() { echo "${EPOCHREALTIME/./}"; }

# After wait_sim_exit: loadersim must have ended with status 0.
expect_sim_ok() {
  [ "$SIM_STATUS" -eq 0 ] ||
    fail "${CASE:+$CASE: }loadersim ended with $SIM_STATUS: $(tail -n 1 "$WORK/sim.out")"
}

wait_sim_exit() {
  local seconds=${1:-60}
  wait_for "$seconds" bash -c '! kill -0 "$1"' _ "$SIM_PID" || fail "loadersim did not finish"
  set +e
  wait "$SIM_PID"
  SIM_STATUS=$?
  set -e
}

# The records an image file holds, in loadersim's form: one per line, upper case.
records_of() {
  tr -d '\r' <"$1" | grep -v '^$' | tr 'a-f' 'A-F'
}

# The records of image file $1 that program $2 sends, in loadersim's form:
# portwatch every one; imageloader from the second through the first S7, S8
# or S9 record.
records_sent() {
  if [ "$2" = imageloader ]; then
    records_of "$1" | awk 'NR > 1 { print } NR > 1 && /^S[789]/ { exit }'
  else
    records_of "$1"
  fi
}

# --- Tables of cases, shared namespaces, other users, the window manager.

CASE_FIRST_PID=

# Starts the next case of a table in the fresh folder $WORK_ROOT/$1. What the
# previous case started (loadersim, programs, namespace) is ended; Xvfb and
# what else came before the first case stay.
begin_case() {
  end_wine_session
  if [ -n "$CASE_FIRST_PID" ]; then
    end_processes "${PIDS[@]:CASE_FIRST_PID}"
    PIDS=("${PIDS[@]:0:CASE_FIRST_PID}")
  fi
  CASE_FIRST_PID=${#PIDS[@]}
  if [ -n "${sim_ctl:-}" ]; then exec {sim_ctl}>&-; fi
  sim_ctl=
  CASE=$1
  WORK="$WORK_ROOT/$CASE"
  mkdir -p "$WORK"
}

# A private mount namespace held open by a sleeping process (NS_PID), so that
# several programs can share it and a test can look inside (in_namespace).
# COM1 is loadersim's pty, or $1: "absent" leaves no /dev/ttyS0 at all, any
# other value is a file bound there. /var/lock is private and open to all.
# Not root, it lives in a user namespace of its own (namespace_command).
start_namespace() {
  local com1=${1:-$SIM_TTY} namespace
  namespace=$(namespace_command) || fail "cannot make a mount namespace here"
  [ "$com1" = absent ] || [ -e /dev/ttyS0 ] ||
    fail "/dev/ttyS0 does not exist, so the device cannot be put there"
  rm -f "$WORK/namespace.ready"
  (
    if [ -n "${sim_ctl:-}" ]; then eval "exec $sim_ctl>&-"; fi
    exec $namespace bash -c '
      set -e
      if [ "$1" = absent ]; then
        # A /dev of its own, with only what a program needs besides COM1.
        real=$(mktemp -d /tmp/korvel-dev.XXXXXX)
        mount --rbind /dev "$real"
        mount -t tmpfs -o mode=755 tmpfs /dev
        for node in null zero full random urandom tty; do
          touch "/dev/$node"
          mount --bind "$real/$node" "/dev/$node"
        done
        for dir in pts shm; do
          mkdir "/dev/$dir"
          mount --rbind "$real/$dir" "/dev/$dir"
        done
        ln -s /proc/self/fd /dev/fd
        umount -l "$real"
        rmdir "$real"
      else
        mount --bind "$1" /dev/ttyS0
      fi
      mount -t tmpfs -o mode=1777 tmpfs /var/lock
      if [ -n "$3" ]; then
        # Wine finds its server through a folder in /tmp named after the
        # user: a private one, so that only this namespace'"'"'s server is found.
        mkdir -p "/tmp/.wine-$(id -u)"
        mount -t tmpfs -o mode=700 tmpfs "/tmp/.wine-$(id -u)"
        mkdir -p "$4/wine-prefix"
        if [ "$3" != fresh ]; then
          mkdir -p "$4/wine-upper" "$4/wine-scratch"
          mount -t overlay overlay \
            -o "lowerdir=$3,upperdir=$4/wine-upper,workdir=$4/wine-scratch" "$4/wine-prefix"
        fi
      fi
      echo ready >"$2"
      exec sleep infinity
    ' _ "$com1" "$WORK/namespace.ready" "${WINE_BIN_DIR:+${WINE_PREFIX_LOWER:-fresh}}" "$WORK" \
      2>"$WORK/namespace.err"
  ) &
  NS_PID=$!
  PIDS+=("$NS_PID")
  NS_ENTER=(--mount="/proc/$NS_PID/ns/mnt")
  if [ "$(id -u)" -ne 0 ]; then
    NS_ENTER=(--user="/proc/$NS_PID/ns/user" --preserve-credentials "${NS_ENTER[@]}")
  fi
  wait_for 30 test -s "$WORK/namespace.ready" ||
    fail "the mount namespace was not set up: $(cat "$WORK/namespace.err")"
  WINE_SESSION_PREFIX=${WINE_BIN_DIR:+$WORK/wine-prefix}
}

# Ends the wine session of the current namespace, whose server would
# otherwise outlive the programs for seconds with the prefix in use.
end_wine_session() {
  [ -n "${WINE_SESSION_PREFIX:-}" ] && [ -n "${NS_PID:-}" ] && kill -0 "$NS_PID" 2>/dev/null ||
    return 0
  in_namespace env WINEPREFIX="$WINE_SESSION_PREFIX" "$WINESERVER" -k 2>/dev/null || true
  WINE_SESSION_PREFIX=
}

# Runs a Windows program and its arguments under wine in the namespace's
# wine session, waiting for it. The session draws on the test's display
# (start_xvfb first): the programs started in it later draw there too.
run_wine() {
  in_namespace env WINEPREFIX="$WINE_SESSION_PREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINESERVER="$WINESERVER" KORVEL_WINE_DISPLAY="$DISPLAY" \
    "$SUPPORT_DIR/../../cmake/wine-run" "$WINE" "$@"
}

# The command that runs program $1 as built: the Linux one, or the Windows one
# under wine on this test's display, in the namespace's own wine session.
program_command() {
  if [ -z "${WINE_BIN_DIR:-}" ]; then
    echo "$BIN_DIR/$1"
    return
  fi
  printf '%s\n' env -u QT_QPA_PLATFORM WINEPREFIX="$WINE_SESSION_PREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINESERVER="$WINESERVER" KORVEL_WINE_DISPLAY="$DISPLAY" \
    "$SUPPORT_DIR/../../cmake/wine-run" "$WINE" "$WINE_BIN_DIR/$1.exe"
}

# Runs a command inside the namespace of start_namespace.
in_namespace() { nsenter "${NS_ENTER[@]}" -- "$@"; }

# Runs a command in $WORK inside the namespace of start_namespace, on X, as
# launch_program runs the programs there.
run_in_namespace() {
  QT_QPA_PLATFORM=xcb in_namespace bash -c 'cd "$1" && shift && exec "$@"' _ "$WORK" "$@"
}

# Starts a program from $BIN_DIR in the namespace of start_namespace, in
# folder $2 (default $WORK), as user $3 when given, with its output in
# $WORK/$4.out and .err (default "program"), and the arguments after those.
# Sets PROGRAM_PID.
launch_program() {
  local program=$1 dir=${2:-$WORK} user=${3:-} log=${4:-program}
  shift $(($# < 4 ? $# : 4))
  local as=() command
  [ -n "$user" ] && as=(setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups)
  mapfile -t command < <(program_command "$program")
  command+=("$@")
  (
    # The reset FIFO must not stay open in the program: loadersim sees its
    # end only when the test closes it.
    if [ -n "${sim_ctl:-}" ]; then eval "exec $sim_ctl>&-"; fi
    export QT_QPA_PLATFORM=xcb
    exec nsenter "${NS_ENTER[@]}" -- bash -c 'cd "$1" && shift && exec "$@"' \
      _ "$dir" "${as[@]}" "${command[@]}" >"$WORK/$log.out" 2>"$WORK/$log.err"
  ) &
  PROGRAM_PID=$!
  PIDS+=("$PROGRAM_PID")
}

# Prints the id of the first mapped window of process $1 named exactly $2, or
# nothing; it always succeeds, so that a caller's set -e never ends the test
# in silence. sed reads all of xdotool's lines, where head's early exit could
# kill xdotool with SIGPIPE.
find_window_of() {
  local pattern
  pattern=$(printf '%s' "$2" | sed 's/[][\\.*+?^$(){}|]/\\&/g')
  xdotool search --all --onlyvisible --pid "$1" --name "^$pattern\$" 2>/dev/null | sed -n 1p ||
    true
}

wait_window_of() {
  local pid=$1 name=$2 seconds=${3:-30} window
  local deadline=$((SECONDS + seconds))
  until window=$(find_window_of "$pid" "$name") && [ -n "$window" ]; do
    [ $SECONDS -lt $deadline ] || fail "no window named '$name' of process $pid appeared"
    sleep 0.1
  done
  echo "$window"
}

# Waits up to $2 seconds (default 30) for the main window of program $1,
# started as PROGRAM_PID, and prints its id.
main_window() { wait_window_of "$PROGRAM_PID" "$(caption_of "$1")" "${2:-30}"; }

# True while process $1 has COM1 open: /dev/ttyS0, or loadersim's
# pseudo-terminal that is bound there, as its descriptors name it.
holds_com1() {
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    [ "$target" = /dev/ttyS0 ] && return 0
    [ -n "${SIM_TTY:-}" ] && [ "$target" = "$SIM_TTY" ] && return 0
  done
  return 1
}

# True once process $1 no longer has COM1 open.
lets_go_of_com1() { ! holds_com1 "$1"; }

# True while the port's lock file exists in the namespace.
com1_locked() { in_namespace test -e /var/lock/LCK..ttyS0; }

# Ends program $1 running as process $2 the way its user does, so that it lets
# its port go and removes its lock: Quit for a window (a signal would end it
# without), SIGTERM for korvel-flash.
end_cleanly() {
  local program=$1 pid=$2 window
  if [ "$program" = korvel-flash ]; then
    kill -TERM "$pid"
    wait_exit "$pid" 10 || fail "${CASE:+$CASE: }korvel-flash did not end on SIGTERM"
    return
  fi
  window=$(wait_window_of "$pid" "$(caption_of "$program")")
  xdotool windowraise "$window"
  click_button "$window" "$program" Quit
  expect_quit_ends "$pid" "$program"
}

# True while process $1 has device $2 open, by whatever name it opened it:
# its descriptors name the device's own node.
holds_device() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$2" ] && return 0
  done
  return 1
}

# Starts program $1 of $BIN_DIR in $WORK with the arguments after $2, outside
# any namespace, as a user starts it from a terminal, with the home folder
# $WORK/home, as the user LAUNCH_AS where that is set; its output goes to
# $WORK/$2.out and .err. Sets PROGRAM_PID.
launch_plain() {
  local program=$1 log=$2 as=()
  shift 2
  [ -n "${LAUNCH_AS:-}" ] &&
    as=(setpriv --reuid="$LAUNCH_AS" --regid="$(id -gn "$LAUNCH_AS")" --clear-groups)
  (
    if [ -n "${sim_ctl:-}" ]; then eval "exec $sim_ctl>&-"; fi
    cd "$WORK" && HOME="$WORK/home" QT_QPA_PLATFORM=xcb exec "${as[@]}" env -u XDG_CONFIG_HOME \
      "$BIN_DIR/$program" "$@"
  ) >"$WORK/$log.out" 2>"$WORK/$log.err" &
  PROGRAM_PID=$!
  PIDS+=("$PROGRAM_PID")
}

# A field of /proc/PID/status in kB: VmRSS, VmHWM (the peak). Builtins
# only, so that sampling costs no fork.
memory_kb() {
  local key value
  while read -r key value _; do
    if [ "$key" = "$2:" ]; then
      echo "$value"
      return 0
    fi
  done <"/proc/$1/status"
  # An ended process waits to be reaped with a status but no memory: say so,
  # with its stderr, rather than end the test in silence.
  fail "${CASE:+$CASE: }process $1 has ended: no $2 in its status"
}

# True when the programs are built with AddressSanitizer, whose quarantine
# keeps freed memory resident: a bound on memory means nothing there.
asan_build() { grep -qa __asan_init "$BIN_DIR/portwatch"; }

# CPU seconds process $1 uses over the next $2 seconds.
cpu_over() {
  local before after
  before=$(cpu_seconds "$1")
  sleep "$2"
  after=$(cpu_seconds "$1")
  awk -v b="$before" -v a="$after" 'BEGIN { printf "%.2f\n", a - b }'
}

# True when number $1 is below $2.
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# One field of loadersim's summary, e.g. wire_bytes.
summary_field() {
  tail -n 1 "$WORK/sim.out" | tr ' ' '\n' | sed -n "s/^$1=//p"
}

# Waits up to $2 seconds (default 10) for our child $1 to end and sets
# EXIT_STATUS; fails if it is still running. (Not in $(...): only this shell
# can wait for its children.)
wait_exit() {
  local pid=$1 seconds=${2:-10}
  wait_for "$seconds" bash -c '! kill -0 "$1"' _ "$pid" || return 1
  EXIT_STATUS=0
  wait "$pid" || EXIT_STATUS=$?
}

# After Quit: process $1, named $2 in the messages (after "$CASE: " within a
# case), must end within 30 s and with status 0.
expect_quit_ends() {
  local pid=$1 who=$2 where=${CASE:+$CASE: }
  wait_exit "$pid" 30 || fail "${where}Quit did not end $who"
  [ "$EXIT_STATUS" -eq 0 ] || fail "${where}$who ended with status $EXIT_STATUS"
}

# The bytes program $2 (imageloader or portwatch) puts on the wire for image
# file $1, from the test side's wire form (tests/support/wire_oracle.h):
# per line its first two characters, a byte per hex pair, CR; blank lines
# send nothing. imageloader skips the first line and stops after the first
# S7, S8 or S9 record.
wire_of() {
  local paced=()
  [ "$2" != imageloader ] || paced=(--line-paced)
  "$BIN_DIR/wire_of" "${paced[@]}" "$1"
}

# A window manager, for close requests the way a desktop makes them.
start_wm() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps)"
  command -v wmctrl >/dev/null || fail "wmctrl is not installed (scripts/install-deps)"
  openbox --sm-disable >"$WORK_ROOT/openbox.log" 2>&1 &
  PIDS+=("$!")
  wait_for 10 wmctrl -m || fail "openbox did not start"
}

# Asks the window manager to close window $1, as its close button does.
close_from_wm() { wmctrl -i -c "$1"; }

# --- A screen reader's view, over AT-SPI (tests/e2e/atspi.py).

ATSPI=(/usr/bin/python3 "$E2E_DIR/atspi.py")

# Runs this test script again, with the arguments given, in a D-Bus session
# of its own, whose buses' and accessibility bus's sockets are in a folder of
# the test's own, and exits with its status. Inside that session it returns
# at once.
in_a11y_session() {
  if [ -z "${KORVEL_A11Y_SESSION:-}" ]; then
    require_tools dbus-run-session
    local runtime status=0
    runtime=$(mktemp -d /tmp/korvel-a11y.XXXXXX)
    KORVEL_A11Y_SESSION=$runtime XDG_RUNTIME_DIR=$runtime dbus-run-session -- bash "$0" "$@" ||
      status=$?
    rm -rf "$runtime"
    exit "$status"
  fi
}

# Turns the session's screen reader flag on, as a screen reader does when it
# starts: from then on the programs started offer their accessible objects.
enable_screen_reader() {
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
    fail "python3-dbus and python3-gi are not installed (scripts/install-deps)"
  "${ATSPI[@]}" enable || fail "the session has no accessibility bus (at-spi2-core)"
}

# Prints the text of the accessible object named $1 ("Console": the console)
# as a screen reader reads it; fails where there is none.
accessible_text() {
  local found
  found=$("${ATSPI[@]}" read "$1" 2>/dev/null) || return 1
  /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get("text", ""))' "$found"
}
