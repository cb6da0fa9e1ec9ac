#!/usr/bin/env bash
# Runs a test program and its arguments on an X server of its own through
# Qt's xcb platform, for what the offscreen platform cannot show: the X
# primary selection. Needs no root. BIN_DIR names the build's bin/ folder.
# shellcheck source=../../../tests/support/harness.sh
source "$(dirname "$0")/../../../tests/support/harness.sh"
require_tools Xvfb
start_xvfb
QT_QPA_PLATFORM=xcb "$@"
