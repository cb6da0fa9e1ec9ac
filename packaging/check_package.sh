#!/usr/bin/env bash
# Checks a built Debian package as a user's machine would meet it: unpacked
# into a scratch folder, its desktop entries valid and their icons there, each
# manual page rendered without a warning, each program's --version answered
# by the unpacked binary with the package's version and no display, and
# lintian content.
# Usage: packaging/check_package.sh PACKAGE.deb
set -euo pipefail
package=${1:?usage: $0 PACKAGE.deb}
for tool in dpkg-deb desktop-file-validate man lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps)" >&2; exit 1; }
done
unpacked=$(mktemp -d /tmp/korvel-package.XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
failures=0
bad() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

dpkg-deb -x "$package" "$unpacked"
version=$(dpkg-deb -f "$package" Version)
depends=$(dpkg-deb -f "$package" Depends)
echo "package $(basename "$package"): version $version"
# Qt loads these itself, so only the package can name them.
for needed in libqt6widgets6 qt6-qpa-plugins libqt6svg6; do
  [[ $depends == *"$needed"* ]] || bad "the package does not depend on $needed"
done
# The serial layer is the system's own calls.
[[ $depends != *libqt6serialport* ]] || bad "the package still depends on Qt SerialPort"
# Hangul in the console's fixed pitch: no font of a default Debian desktop
# has it, so the font is a dependency, not a recommendation.
[[ $depends == *fonts-nanum* ]] || bad "the package does not depend on fonts-nanum"

for program in imageloader portwatch; do
  entry="$unpacked/usr/share/applications/$program.desktop"
  if [ ! -f "$entry" ]; then
    bad "no desktop entry for $program"
    continue
  fi
  messages=$(desktop-file-validate "$entry" 2>&1) || bad "$program.desktop: $messages"
  [ -z "$messages" ] || bad "$program.desktop: $messages"
  # imageloader's entry hands on the file it is opened with.
  exec_line="Exec=$program"
  [ "$program" = imageloader ] && exec_line="Exec=$program %f"
  grep -qx "$exec_line" "$entry" || bad "$program.desktop does not start $program as $exec_line"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$unpacked/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    bad "$program.desktop names icon '$icon', which the package lacks"
done

for program in imageloader portwatch korvel-flash loadersim; do
  page="$unpacked/usr/share/man/man1/$program.1.gz"
  if [ ! -f "$page" ]; then
    bad "no manual page for $program"
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "$program.1: $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^EXIT STATUS" || bad "$program.1 has no EXIT STATUS"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "Korvel bench tools $version" ||
    bad "$program.1 does not carry version $version"

  binary="$unpacked/usr/bin/$program"
  if [ ! -x "$binary" ]; then
    bad "no program $program"
    continue
  fi
  # The binary must stand alone: no path into a build tree.
  if readelf -d "$binary" | grep -E -q 'R(UN)?PATH'; then
    bad "$program carries a library path: $(readelf -d "$binary" | grep -E 'R(UN)?PATH')"
  fi
  said=$(cd "$unpacked" && env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version 2>&1) ||
    bad "$program --version failed: $said"
  [ "$said" = "$program $version" ] || bad "$program --version says '$said', not '$program $version'"
  echo "ok: $program: $said"
done

# Debian's own checks: no error and no warning (root only draws a notice).
if ! findings=$(lintian --fail-on error,warning --tag-display-limit 0 "$package" 2>&1); then
  bad "lintian: $(grep -v 'running with root privileges' <<<"$findings")"
fi

[ "$failures" -eq 0 ] || { echo "$failures faults in $(basename "$package")" >&2; exit 1; }
echo "ok: the package unpacks with valid desktop entries, clean manual pages and working programs"
