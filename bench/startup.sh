#!/usr/bin/env bash
# Start-up time: exec to MapNotify of the main window, for both programs and
# for an empty Qt Widgets window shown the same way, taken in turns RUNS
# times after one warm-up round. Each program's time is also taken over the
# empty window's of the same round, so that a busy moment of the machine
# weighs on both sides of the ratio. The programs open COM1 (loadersim's pty,
# which waits for a reset that never comes) as they start. With "cutecom",
# CuteCom takes its turn too, on its session for COM1 (lib.sh).
#
#   startup.sh RUNS [cutecom]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
require_root
runs=$1 with_cutecom=${2:-}

record startup.load_start "$(cut -d' ' -f1 /proc/loadavg)"
start_sim --scenario normal --out "$WORK/received.hex"
start_xvfb
start_namespace
names=(empty imageloader portwatch)
declare -A title=([empty]="Empty window" [imageloader]="$(caption_of imageloader)"
  [portwatch]="$(caption_of portwatch)" [cutecom]="$CUTECOM_TITLE")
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
    [ "$round" -eq 0 ] || echo "$round ${line#map_ms=}" >>"$WORK/$name.ms"
    # What map_watch ended leaves its lock file: each start meets /var/lock
    # empty, as the first one did.
    in_namespace rm -f /var/lock/LCK..ttyS0
    sleep 0.3
  done
done
record startup.load_end "$(cut -d' ' -f1 /proc/loadavg)"
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in "${names[@]}"; do
  cut -d' ' -f2 "$WORK/$name.ms" | sort -g >"$WORK/$name.sorted"
  record "startup.$name.median_ms" "$(median <"$WORK/$name.sorted")"
  record "startup.$name.max_ms" "$(tail -n 1 "$WORK/$name.sorted")"
  record "startup.$name.runs" "$(wc -l <"$WORK/$name.sorted")"
  [ "$name" = empty ] && continue
  # Round by round: this program's time over the empty window's.
  awk 'NR == FNR { empty[$1] = $2; next } empty[$1] > 0 { printf "%.3f\n", $2 / empty[$1] }' \
    "$WORK/empty.ms" "$WORK/$name.ms" | sort -g >"$WORK/$name.ratios"
  record "startup.$name.ratio_median" "$(median <"$WORK/$name.ratios" | xargs printf "%.3f")"
  record "startup.$name.ratio_min" "$(head -n 1 "$WORK/$name.ratios")"
  record "startup.$name.ratio_max" "$(tail -n 1 "$WORK/$name.ratios")"
done
