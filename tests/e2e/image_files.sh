#!/usr/bin/env bash
# Image files the programs are handed at the loader's download prompt, on
# the road through each program: each gets one box (its text is checked
# in-process), nothing at all goes out for a refused file (one missing, one
# with a damaged record), and an accepted one (as objcopy and srec_cat write
# them) goes out exactly as its lines say. Every other kind of file, empty,
# torn, without an end record, with LF or no last line end, unreadable or
# far too long, is a row of control/tests/transfer_test.cpp and
# image_read_posix_test.cpp, for both programs.
source "$(dirname "$0")/lib.sh"
begin_e2e
IMAGES="$E2E_DIR/../../control/tests/images"

# Writes an image of the given kind to $1.
make_image() {
  local path=$1 kind=$2
  local records
  mapfile -t records < <(tr -d '\r' <"$E2E_DIR/fixtures/logo.hex" | sed -n '1,6p;302p')
  case $kind in
    missing) ;;
    # One digit of an address changed: the checksum no longer fits.
    bad-checksum) printf '%s\r\n' "${records[@]}" | sed '3s/^\(S1131\)./\1F/' >"$path" ;;
    # As the toolchains wrote them (control/tests/images); the second with CR
    # LF line ends and lower-case hex.
    objcopy) cp "$IMAGES/objcopy_s3.srec" "$path" ;;
    srec-cat) sed -e 's/$/\r/' -e 's/^\(..\)\(.*\)/\1\L\2/' "$IMAGES/srec_cat_s1.srec" >"$path" ;;
    *) fail "no image kind $kind" ;;
  esac
}

# name, program, kind of file, what happens to it
cases=(
  "missing        imageloader missing        refused"
  "checksum-watch portwatch   bad-checksum   refused"
  "objcopy-loader imageloader objcopy        accepted"
  "srec-cat-watch portwatch   srec-cat       accepted"
)
for entry in "${cases[@]}"; do
  read -r name program kind outcome <<<"$entry"
  begin_case "$name"
  image=$(image_of "$program")
  make_image "$WORK/$image" "$kind"
  read -ra sim_end <<<"$(sim_end_options "$program" 800)"
  # The device waits 3 s in vain for a refused image; a prompt's answer
  # comes within a small part of that, also on a busy machine.
  start_sim --answer-timeout 3000 "${sim_end[@]}" --out "$WORK/received.hex" \
    --wire-log "$WORK/wire.bin"
  start_namespace
  launch_program "$program"
  window=$(main_window "$program")
  start_then_reset "$window" "$program"

  box=$(wait_window_of "$PROGRAM_PID" Information 20)
  press_enter "$box"
  wait_for 30 no_box_shown || fail "$CASE: the box did not close on Enter"
  wait_sim_exit 30
  sleep 0.3
  [ -z "$(find_window_of "$PROGRAM_PID" Information)" ] || fail "$CASE: a second box came up"
  [ "$(summary_field unexpected)" = 0 ] || fail "$CASE: the device saw unexpected bytes"

  if [ "$outcome" = refused ]; then
    [ ! -s "$WORK/wire.bin" ] || fail "$CASE: $(wc -c <"$WORK/wire.bin") image bytes went out"
    grep -q "no answer to 'Download Now'" "$WORK/sim.err" ||
      fail "$CASE: the device did not wait in vain for the image: $(tail -n 1 "$WORK/sim.out")"
  else
    wire_of "$WORK/$image" "$program" >"$WORK/expected.bin"
    [ -s "$WORK/expected.bin" ] || fail "$CASE: the test's image sends nothing"
    cmp "$WORK/expected.bin" "$WORK/wire.bin" || fail "$CASE: the bytes on the wire differ from the file"
    expect_sim_ok
  fi
  kill -0 "$PROGRAM_PID" || fail "$CASE: the program died"
  echo "ok: $CASE: $outcome, $(wc -c <"$WORK/wire.bin") bytes on the wire"
done
