# The Debian package of the bench tools (scripts/package builds it), and in
# the Windows build an installer and a portable zip (scripts/package-windows).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel-bench-tools)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_CONTACT "Korvel bench tools <bench-tools@korvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvel bench tools: logo and firmware download, serial monitor")
# Lines of at most 80 characters, as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "imageloader sends a logo image to a Korvel device through its boot loader on
a serial port; portwatch is a serial monitor for the device that can capture
its lines and send its firmware image; korvel-flash sends an image to one or
several devices at once from a script; loadersim simulates the boot loader on
a pseudo-terminal.")
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no library dependency names them: the X11
# platform plug-in, and the SVG plug-ins that draw the window icons. The
# console's Hangul needs NanumGothicCoding: a default Debian desktop (GNOME's
# Cantarell, DejaVu, Liberation, Symbola) has no font with Hangul in a fixed
# pitch, and without one typed or received Hangul shows as empty boxes.
# Liberation Sans stands in for Arial, which the labels fall back from well.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-nanum")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")

# 64-bit Windows: an NSIS installer for every user, with Start-menu entries
# and an uninstaller, and the same files as a zip to run from any folder.
# makensis builds a 32-bit installer unless told the target.
if(WIN32)
  set(CPACK_GENERATOR NSIS ZIP)
  set(KORVEL_WINDOWS_PACKAGE "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_FILE_NAME "${KORVEL_WINDOWS_PACKAGE}")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvel Bench Tools")
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME "Korvel bench tools ${PROJECT_VERSION}")
  set(CPACK_NSIS_PACKAGE_NAME "Korvel Bench Tools")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MUI_ICON "${CMAKE_BINARY_DIR}/imageloader/imageloader-icon/imageloader.ico")
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_BINARY_DIR}/imageloader/imageloader-icon/imageloader.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\imageloader.exe")
  # Start-menu entries, named as the desktop entries of the Linux package.
  # A shortcut runs its program in the folder that was NSIS's output folder
  # when it was made: the Documents folder (the Public one for an install for
  # all users), where the images are looked for and ghc is written, rather
  # than the install folder, which an operator may not write to.
  set(CPACK_NSIS_CREATE_ICONS_EXTRA "
    SetOutPath '$DOCUMENTS'
    CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Korvel Image Loader.lnk' '$INSTDIR\\bin\\imageloader.exe'
    CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Korvel Port Watch.lnk' '$INSTDIR\\bin\\portwatch.exe'
    SetOutPath '$INSTDIR'")
  # Run after the uninstaller has removed its own key under the vendor's:
  # the vendor's key goes too once nothing else of Korvel's is in it.
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "
    Delete '$SMPROGRAMS\\$MUI_TEMP\\Korvel Image Loader.lnk'
    Delete '$SMPROGRAMS\\$MUI_TEMP\\Korvel Port Watch.lnk'
    DeleteRegKey /ifempty SHCTX 'Software\\${CPACK_PACKAGE_VENDOR}'")
endif()
include(CPack)
