# shellcheck shell=bash
# The two programs as monu.cpp lays out their windows: the harness's scripts
# take captions, image files, erase bytes and the places of controls from
# here, and window/tests/window_facts_test.cpp reads this file and holds it
# against TForm1's children, so that the two cannot drift apart. One entry a
# line, in the forms below.
# shellcheck disable=SC2034 # read by the scripts that source the harness

# Caption, image file and the loader's erase command byte of each program.
declare -gA PROGRAM_FACTS=(
  [imageloader.caption]="Monitoring: logo.hex"
  [imageloader.image]=logo.hex
  [imageloader.erase]=X
  [portwatch.caption]="Monitoring(for Korvel)"
  [portwatch.image]=os.hex.tmp
  [portwatch.erase]=E
)

# The buttons by caption: left, top, width, height in the client area.
declare -gA BUTTONS=(
  [imageloader.File Open]="16 16 105 49"
  [imageloader.Start]="144 16 105 49"
  [imageloader.Quit]="272 16 105 49"
  [portwatch.Start]="16 16 105 49"
  [portwatch.Quit]="136 16 105 49"
  [portwatch.Open File]="304 16 97 49"
  [portwatch.Close File]="304 72 97 49"
)

# Placed alike in both programs.
STATUS_LINE="16 104 266 13"  # lblMessage
PROGRESS_BAR="1 125 647 16"  # pBar1
CONSOLE="0 144 649 351"      # Panel1, which the console fills

