#!/usr/bin/env bash
# A screen reader's view of the main window over AT-SPI, in a D-Bus session
# of the test's own with the screen reader flag on: the window is a frame
# named by its caption, the status line a status bar that tells each new
# text as the dialogue goes on (its name and text change, and its
# notification shows anew with the text, which screen readers speak), the
# progress bar is named "Progress", and the completion box is an alert whose
# text can be read. tests/e2e/orca.sh hears what Orca speaks of it.
source "$(dirname "$0")/lib.sh"
in_a11y_session "$@"
begin_e2e
enable_screen_reader
"${ATSPI[@]}" listen "$WORK/events.jsonl" object:property-change:accessible-name object:text-changed \
  object:state-changed:showing \
  >"$WORK/listen.out" 2>"$WORK/listen.err" &
PIDS+=($!)
wait_for 10 grep -q ready "$WORK/listen.out" ||
  fail "the event listener did not start: $(cat "$WORK/listen.err")"

program=imageloader
image=$(image_of "$program")
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
start_sim --scenario normal --erase "$(erase_byte_of "$program")" --out "$WORK/received.hex"
start_namespace
launch_program "$program"
window=$(main_window "$program")
caption=$(caption_of "$program")

# Object $1 (a name, or "role NAME") as the screen reader reads it, into
# $WORK/object.json; field $2 of it.
read_object() {
  if [ "$1" = role ]; then
    "${ATSPI[@]}" role "$2" >"$WORK/object.json" 2>"$WORK/read.err"
  else
    "${ATSPI[@]}" read "$1" >"$WORK/object.json" 2>"$WORK/read.err"
  fi
}
field() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$WORK/object.json" "$1"; }

wait_for 20 read_object "$caption" || fail "the screen reader found nothing named \"$caption\": $(cat "$WORK/read.err")"
[ "$(field role)" = frame ] || fail "the main window's role is \"$(field role)\", not frame"
echo "ok: the main window is a frame named \"$(field name)\""

read_object Progress || fail "the screen reader found nothing named Progress"
[ "$(field role)" = "progress bar" ] || fail "\"Progress\" is a \"$(field role)\", not a progress bar"
echo "ok: the progress bar is named \"$(field name)\""

read_object role "status bar" || fail "the screen reader found no status bar"
[ "$(field name)" = "Connected, Press reset key" ] || fail "the status bar reads \"$(field name)\""
grep -q org.a11y.atspi.Text <<<"$(field interfaces)" || fail "the status bar has no text to read"
[ "$(field text)" = "Connected, Press reset key" ] || fail "the status bar's text is \"$(field text)\""
echo "ok: the status line is a status bar that reads \"$(field text)\""

start_then_reset "$window" "$program"
box=$(wait_window_of "$PROGRAM_PID" Information 60)
# Qt names the role "alert message"; its number is AT-SPI's alert (2).
read_object Information || fail "the screen reader found nothing named Information while the box shows"
box_role=$(field role)
[ "$(field role_id)" = 2 ] || fail "the box is a \"$box_role\" ($(field role_id)), not an alert"
read_object "Transfer Compelete" || fail "the screen reader cannot read the box's text"
echo "ok: the box is an alert (\"$box_role\") named Information whose text \"Transfer Compelete\" reads"
press_enter "$box"
wait_sim_exit 30
expect_sim_ok

# Each status text the dialogue showed, as the listener heard it: the text
# that came into the status bar, and a notification of its own with that
# text as its name showing.
heard() {
  /usr/bin/python3 - "$WORK/events.jsonl" "$@" <<'PY'
import json, sys
path, role, member, kind, text = sys.argv[1:]
for line in open(path):
    event = json.loads(line)
    if (event["role"], event["event"]) != (role, member) or not event["kind"].startswith(kind):
        continue
    if member == "TextChanged" and event["data"] != text:
        continue
    if member == "StateChanged" and (event["detail1"] != 1 or event["name"] != text):
        continue
    sys.exit(0)
sys.exit(1)
PY
}
for text in "Send 0x20" "Erase start !" "Download start"; do
  wait_for 5 heard "status bar" TextChanged insert "$text" ||
    fail "the listener heard no \"$text\" come into the status bar: $(grep '"status bar"' "$WORK/events.jsonl" | head -n 12)"
  wait_for 5 heard notification StateChanged showing "$text" ||
    fail "no notification \"$text\" showed: $(grep '"notification"' "$WORK/events.jsonl" | head -n 12)"
done
heard "status bar" PropertyChange accessible-name "" || fail "the status bar told no name change"
grep -E '"(status bar|notification)"' "$WORK/events.jsonl" | sed 's/^/heard: /' | head -n 16
echo "ok: the listener heard each status text from the status bar and its notification"

click_button "$window" "$program" Quit
expect_quit_ends "$PROGRAM_PID" "the program"
