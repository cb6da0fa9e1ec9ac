# shellcheck shell=bash
# The end-to-end tests' steps: the harness that the bench, the demo and the
# soak share (tests/support/harness.sh). A test sources this file with
# BIN_DIR set to the build's bin/ folder, then begins with begin_e2e (root,
# the tools it needs, a display of its own).
# shellcheck source=../support/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"
