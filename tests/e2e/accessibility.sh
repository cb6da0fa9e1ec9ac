#!/usr/bin/env bash
# A screen reader's view of the console over AT-SPI, in a D-Bus session of
# the test's own with the screen reader flag on, as a screen reader sets it:
# the console is editable text named "Console" whose text is the device's
# lines, with the caret and the selection where the operator put them with
# real X input, and it tells a listener of the text that came, the caret's
# moves and the selection's changes.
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
echo "ok: the listener heard $(heard TextChanged) text changes, $(heard TextCaretMoved) caret moves, $(heard TextSelectionChanged) selection changes"

click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the program"
