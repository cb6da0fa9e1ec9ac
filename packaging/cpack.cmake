# The Debian package of the bench tools: scripts/package builds it.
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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no library dependency names them: the X11
# platform plug-in, and the SVG plug-ins that draw the window icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum, fonts-liberation")
include(CPack)
