#!/usr/bin/env bash
# The Windows installer, as an operator runs it: installed silently into a
# fresh wine prefix, it leaves both programs with what they load, the
# Start-menu entries and an uninstaller, and nothing in the Linux user's home
# (wine's menu builder stays off); the portable zip beside it holds the same
# programs; the installed korvel-flash answers --version; the installed
# imageloader then runs the whole road against loadersim on COM1, and the
# uninstaller, run silently, leaves no registry key of Korvel's behind.
source "$(dirname "$0")/lib.sh"
begin_e2e strings python3
: "${WINE_INSTALLER:?WINE_INSTALLER must name the installer}"
[ -f "$WINE_INSTALLER" ] || fail "no installer at $WINE_INSTALLER: cpack makes it"
unset WINE_PREFIX_LOWER

image=$(image_of imageloader)
start_sim --scenario normal --erase "$(erase_byte_of imageloader)" --out "$WORK/received.hex"
start_namespace
# A home of the test's own, where wine's menu builder would write.
mkdir "$WORK/home"
HOME=$WORK/home run_wine "$WINE_INSTALLER" /S >"$WORK/install.out" 2>&1 ||
  fail "the installer failed: $(cat "$WORK/install.out")"
installed="$WINE_SESSION_PREFIX/drive_c/Program Files/Korvel Bench Tools"
for file in bin/imageloader.exe bin/portwatch.exe bin/korvel-flash.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll \
  bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll bin/libstdc++-6.dll \
  bin/fonts/NanumGothicCoding.ttf bin/fonts/LiberationSans-Bold.ttf Uninstall.exe; do
  in_namespace test -f "$installed/$file" || fail "the installer left no $file"
done
zip=${WINE_INSTALLER%.exe}.zip
zip_files=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
  "$zip") || fail "no zip beside the installer at $zip"
for file in bin/imageloader.exe bin/portwatch.exe bin/korvel-flash.exe bin/Qt6Core.dll \
  bin/libstdc++-6.dll; do
  grep -qxF "$(basename "$zip" .zip)/$file" <<<"$zip_files" || fail "the zip holds no $file"
done
run_wine "$installed/bin/korvel-flash.exe" --version >"$WORK/flash-version.out" 2>&1 ||
  fail "the installed korvel-flash did not run: $(cat "$WORK/flash-version.out")"
grep -q '^korvel-flash ' "$WORK/flash-version.out" ||
  fail "the installed korvel-flash's --version: $(cat "$WORK/flash-version.out")"
menu="$WINE_SESSION_PREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvel Bench Tools"
for entry in "Korvel Image Loader" "Korvel Port Watch" Uninstall; do
  in_namespace test -f "$menu/$entry.lnk" || fail "the Start menu has no entry '$entry'"
done
[ -z "$(find "$WORK/home" \( -name '*.desktop' -o -name '*.menu' \) -print -quit)" ] ||
  fail "wine's menu builder wrote into the home folder: $(find "$WORK/home" -type f | head -n 5)"
# The key the uninstaller must take away again.
run_wine reg query 'HKLM\Software\Korvel' >/dev/null 2>&1 || fail "the installer wrote no HKLM\Software\Korvel"
# The tools' entries start them in the (Public) Documents folder.
for entry in "Korvel Image Loader" "Korvel Port Watch"; do
  in_namespace strings -el "$menu/$entry.lnk" | grep -qi '\\Public\\Documents$' ||
    fail "the entry '$entry' does not start its program in the Public Documents folder"
done

WINE_BIN_DIR="$installed/bin"
cp "$E2E_DIR/fixtures/$image" "$WORK/$image"
launch_program imageloader
window=$(main_window imageloader 60)
start_then_reset "$window" imageloader
answer_box "Transfer Compelete" 60
wait_sim_exit 30
expect_sim_ok
records_sent "$WORK/$image" imageloader >"$WORK/expected.hex"
cmp "$WORK/expected.hex" "$WORK/received.hex" || fail "the device received another image"
click_button "$window" imageloader Quit
expect_quit_ends "$PROGRAM_PID" "the installed imageloader"
# The uninstaller runs a copy of itself and returns at once: the session's
# server ends once that copy has (wineserver -w waits for it).
run_wine "$installed/Uninstall.exe" /S >"$WORK/uninstall.out" 2>&1 ||
  fail "the uninstaller failed: $(cat "$WORK/uninstall.out")"
in_namespace env WINEPREFIX="$WINE_SESSION_PREFIX" "$WINESERVER" -w
in_namespace test ! -e "$installed/bin/imageloader.exe" ||
  fail "the uninstaller left imageloader.exe: $(cat "$WORK/uninstall.out"; in_namespace ls "$installed")"
! run_wine reg query 'HKLM\Software\Korvel' >"$WORK/reg.out" 2>&1 ||
  fail "the uninstaller left HKLM\Software\Korvel: $(cat "$WORK/reg.out")"
echo "ok: uninstalled, no HKLM\Software\Korvel left"
echo "ok: installed from $(basename "$WINE_INSTALLER") ($(stat -c %s "$WINE_INSTALLER") bytes): $(tail -n 1 "$WORK/sim.out")"
