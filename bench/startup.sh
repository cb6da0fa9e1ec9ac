#!/usr/bin/env bash
# Start-up time: exec to MapNotify of the main window, for both programs and
# for an empty Qt Widgets window shown the same way, taken in turns RUNS
# times after one warm-up round. The programs open COM1 (loadersim's pty,
# which waits for a reset that never comes) as they start. With "cutecom",
# CuteCom takes its turn too, on its session for COM1 (lib.sh).
#
#   startup.sh RUNS [cutecom]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
runs=$1 with_cutecom=${2:-}

start_sim --scenario normal --out "$WORK/received.hex"
start_xvfb
names=(empty imageloader portwatch)
declare -A title=([empty]="Empty window" [imageloader]="$IMAGELOADER_TITLE"
  [portwatch]="$PORTWATCH_TITLE" [cutecom]="$CUTECOM_TITLE")
declare -A command=([empty]="$BIN_DIR/bench_empty_window" [imageloader]="$BIN_DIR/imageloader"
  [portwatch]="$BIN_DIR/portwatch" [cutecom]="cutecom -s bench")
if [ "$with_cutecom" = cutecom ]; then
  names+=(cutecom)
  write_cutecom_session
fi
for round in $(seq 0 "$runs"); do
  for i in "${!names[@]}"; do
    # A different program leads each round, so none always comes first.
    name=${names[$(((i + round) % ${#names[@]}))]}
    home=$HOME
    [ "$name" = cutecom ] && home="$WORK/home"
    # shellcheck disable=SC2086
    line=$(HOME="$home" run_in_namespace "$BIN_DIR/bench_map_watch" --title "${title[$name]}" -- \
      ${command[$name]} 2>>"$WORK/map_watch.err") ||
      fail "no start-up time for $name: $(tail -n 3 "$WORK/map_watch.err")"
    [ "$round" -eq 0 ] || echo "${line#map_ms=}" >>"$WORK/$name.ms"
    sleep 0.3
  done
done
for name in "${names[@]}"; do
  sort -n "$WORK/$name.ms" >"$WORK/$name.sorted"
  record "startup.$name.median_ms" "$(awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' "$WORK/$name.sorted")"
  record "startup.$name.max_ms" "$(tail -n 1 "$WORK/$name.sorted")"
  record "startup.$name.runs" "$(wc -l <"$WORK/$name.sorted")"
done
