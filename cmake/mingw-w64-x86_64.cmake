# Cross build for 64-bit Windows with Debian's mingw-w64, whose posix-thread
# compiler has std::thread and std::mutex. What it builds runs here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so a program runs without the
# compiler's DLLs beside it, under wine or on a bench PC.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and GoogleTest's listing of them run under wine: Debian's
# wine64 package installs its loader and server outside PATH, other systems
# name them wine and wineserver. The prefix lives in the build folder, made
# once and reused, so nothing lands in the home folder; wine's own diagnostics
# are silenced, and without the .NET and HTML runtimes no installer is
# offered. No display is used unless KORVEL_WINE_DISPLAY names one (wine-run).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KORVEL_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
  find_program(KORVEL_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
  set(KORVEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${KORVEL_WINE_PREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= WINESERVER=${KORVEL_WINESERVER}
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${KORVEL_WINE})
endif()
