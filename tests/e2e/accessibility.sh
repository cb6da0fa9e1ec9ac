#!/usr/bin/env bash
# A screen reader's view of the console over AT-SPI, in a D-Bus session of
# the test's own with the screen reader flag on, as a screen reader sets it:
# the console is editable text named "Console" whose text is the device's
# lines, with the caret and the selection where the operator put them with
# real X input, and it tells a listener of the text that came, each piece
# inserted at the end of the text before it (also after an answer typed into
# the last line), the caret's moves and the selection's changes.
source "$(dirname "$0")/lib.sh"
in_a11y_session "$@"
begin_e2e
enable_screen_reader
"${ATSPI[@]}" listen "$WORK/events.jsonl" >"$WORK/listen.out" 2>"$WORK/listen.err" &
PIDS+=($!)
wait_for 10 grep -q ready "$WORK/listen.out" ||
  fail "the event listener did not start: $(cat "$WORK/listen.err")"

start_sim --scenario normal --answer-timeout 60000
start_namespace
launch_program imageloader
window=$(main_window imageloader)
reset_device
# The banner and the first prompt, which waits for an answer.
expected=$'\nKorvel boot loader 2.1\n(c) Korvel Devices\nBoot vmfltot v1.4\n'

# The console as the screen reader reads it, into $WORK/console.json.
read_console() { "${ATSPI[@]}" read Console >"$WORK/console.json" 2>"$WORK/read.err"; }
# A field of it.
field() { /usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' "$WORK/console.json" "$1"; }
shows_the_prompt() { read_console && grep -q 'Boot vmfltot' "$WORK/console.json"; }

wait_for 20 shows_the_prompt || fail "the screen reader found no console with the prompt in it: $(cat "$WORK/console.json" "$WORK/read.err")"
[ "$(field role)" = '"text"' ] || fail "the console's role is $(field role), not text"
field interfaces | grep -q 'org.a11y.atspi.EditableText' || fail "the console is not editable text: $(field interfaces)"
[ "$(field text)" = "$(printf '%s' "$expected" | /usr/bin/python3 -c 'import json, sys; print(json.dumps(sys.stdin.read()))')" ] ||
  fail "the screen reader read $(field text)"
length=${#expected}
[ "$(field characters)" = "$length" ] || fail "the console has $(field characters) characters, not $length"
[ "$(field caret)" = "$length" ] || fail "the caret is at $(field caret), not after the lines at $length"
[ "$(field selections)" = "[]" ] || fail "something is selected: $(field selections)"
echo "ok: the screen reader reads text \"Console\" with the device's lines, the caret after them"

# A click below the lines leaves the caret at the end; Shift+Up then selects
# the prompt's line and its line end. Neither sends anything.
click_console "$window"
xdotool key shift+Up
prompt=$'Boot vmfltot v1.4\n'
prompt_start=$((length - ${#prompt}))
selected_as_said() { read_console && [ "$(field selections)" = "[[$prompt_start, $length]]" ]; }
wait_for 5 selected_as_said || fail "the screen reader reads selections $(field selections), not [[$prompt_start, $length]]"
[ "$(field caret)" = "$prompt_start" ] || fail "the caret is at $(field caret), not at $prompt_start"
echo "ok: the caret and the selection as the operator put them"

# What the listener heard of the console.
heard() { grep -c "\"event\": \"$1\"" "$WORK/events.jsonl" || true; }
wait_for 5 grep -q '"event": "TextSelectionChanged"' "$WORK/events.jsonl" ||
  fail "no selection change was told: $(cat "$WORK/events.jsonl")"
grep '"event": "TextChanged"' "$WORK/events.jsonl" | grep '"kind": "insert' | grep -q 'Boot vmfltot' ||
  fail "the prompt's coming was not told as text inserted"
[ "$(heard TextCaretMoved)" -gt 0 ] || fail "no caret move was told"
# The device's lines reach the screen reader as inserts into the console,
# each at the end of the text before it and carrying just the lines that
# came: walked back from the text read, each takes its own end off it.
console_inserts_add_up() {
  /usr/bin/python3 - "$WORK/events.jsonl" "$WORK/console.json" <<'EOF'
import json
import sys

console = json.load(open(sys.argv[2]))
changes = [event for event in map(json.loads, open(sys.argv[1]))
           if event["event"] == "TextChanged" and event["sender"] == console["sender"]
           and event["path"] == console["path"]]
text = console["text"]
for change in reversed(changes):
    data, at = change["data"], change["detail1"]
    if change["kind"] != "insert" or change["detail2"] != len(data) or at + len(data) != len(text) \
            or text[at:] != data:
        sys.exit(f"heard {json.dumps(change)}, not an insert at the end of {json.dumps(text)}")
    text = text[:at]
print(len(changes))
EOF
}
# Fails unless the changes heard add up to the text read ($WORK/console.json),
# once the listener has written what it heard by the time of the reading.
expect_inserts_at_the_end() {
  local inserts
  wait_for 5 console_inserts_add_up || :
  inserts=$(console_inserts_add_up 2>"$WORK/inserts.err") ||
    fail "$1: the console's text was not told as inserts at its end: $(cat "$WORK/inserts.err")"
  [ "$inserts" -gt 0 ] || fail "$1: the listener heard no change of the console's text"
}
expect_inserts_at_the_end "the device's lines"
echo "ok: the listener heard $(heard TextChanged) text changes, $(heard TextCaretMoved) caret moves, $(heard TextSelectionChanged) selection changes"

# The answer typed at the end stays in the last line, and the device's next
# line comes after it: that insert begins inside the old last line.
click_console "$window"
xdotool key space
answered() { read_console && grep -q 'Erase started' "$WORK/console.json"; }
wait_for 20 answered || fail "the device's line after the typed answer was not read: $(cat "$WORK/console.json")"
grep -q '"text": ".*Boot vmfltot v1.4\\n \\nErase started' "$WORK/console.json" ||
  fail "the typed answer and the line after it read $(field text)"
expect_inserts_at_the_end "the line after the typed answer"
echo "ok: the device's lines, the typed answer among them, were told as inserts at the end"

click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the program"
