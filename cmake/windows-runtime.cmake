# What the Windows build's programs load besides themselves: Qt's DLLs, the
# plug-ins they use, the compiler's runtime (Qt links it, so the programs do
# too: one C++ runtime in each process) and the fonts that stand in for the
# specified faces where Windows has none. Copied beside the programs in bin/
# when the build is configured, so that the programs and their tests run from
# the build folder as they run installed; the same files are installed.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

set(KORVEL_QT_DLLS Qt6Core Qt6Gui Qt6Widgets)
if(KORVEL_BUILD_TESTS)
  list(APPEND KORVEL_QT_DLLS Qt6Test)
endif()
# The windows platform is the programs'; offscreen and minimal run the tests.
set(KORVEL_QT_PLUGINS platforms/qwindows platforms/qoffscreen platforms/qminimal
    styles/qwindowsvistastyle)
set(KORVEL_COMPILER_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
set(KORVEL_FONT_FILES
    /usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf
    /usr/share/fonts/truetype/nanum/NanumGothicCodingBold.ttf
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf)

set(qt_prefix "${QT6_INSTALL_PREFIX}")
set(bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
# Copied without their symbols (the compiler's runtime comes with its debug
# information), and installed from the copy, unless `shipped` is OFF.
function(korvel_runtime_file path folder shipped)
  get_filename_component(name "${path}" NAME)
  file(MAKE_DIRECTORY "${bin}/${folder}")
  set(copy "${bin}/${folder}/${name}")
  if(NOT EXISTS "${copy}" OR "${path}" IS_NEWER_THAN "${copy}")
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o "${copy}" "${path}"
                    RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${path}")
    endif()
  endif()
  if(shipped)
    install(FILES "${copy}" DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
  endif()
endfunction()
foreach(dll ${KORVEL_QT_DLLS})
  # Qt's test library stays in the build.
  set(shipped ON)
  if(dll STREQUAL "Qt6Test")
    set(shipped OFF)
  endif()
  korvel_runtime_file("${qt_prefix}/${QT6_INSTALL_BINS}/${dll}.dll" . ${shipped})
endforeach()
foreach(plugin ${KORVEL_QT_PLUGINS})
  get_filename_component(folder "${plugin}" DIRECTORY)
  # So do the test platforms.
  set(shipped ON)
  if(plugin MATCHES "^platforms/q(offscreen|minimal)$")
    set(shipped OFF)
  endif()
  korvel_runtime_file("${qt_prefix}/${QT6_INSTALL_PLUGINS}/${plugin}.dll" "${folder}" ${shipped})
endforeach()
foreach(dll ${KORVEL_COMPILER_DLLS})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler has no ${dll}")
  endif()
  korvel_runtime_file("${path}" . ON)
endforeach()
foreach(font ${KORVEL_FONT_FILES})
  if(NOT EXISTS "${font}")
    message(FATAL_ERROR "${font} is missing: scripts/install-deps installs it")
  endif()
  file(COPY "${font}" DESTINATION "${bin}/fonts")
  install(FILES "${font}" DESTINATION ${CMAKE_INSTALL_BINDIR}/fonts)
endforeach()
install(FILES /usr/share/doc/fonts-nanum/copyright DESTINATION ${CMAKE_INSTALL_BINDIR}/fonts
        RENAME NanumGothicCoding-copyright.txt)
install(FILES /usr/share/doc/fonts-liberation/copyright DESTINATION ${CMAKE_INSTALL_BINDIR}/fonts
        RENAME LiberationSans-copyright.txt)

# A Windows program: no console window of its own, and its icon, drawn from
# the SVG of the menu entry, for Explorer, the Start menu and (as IDI_ICON1,
# which Qt's window class takes) its windows. Windows Qt here has no SVG
# module, so the window icon cannot come from the SVG itself.
find_program(KORVEL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KORVEL_IMAGEMAGICK_CONVERT convert REQUIRED)
function(korvel_windows_program target)
  set(svg "${PROJECT_SOURCE_DIR}/packaging/icons/${target}.svg")
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}-icon")
  set(pngs)
  foreach(size 16 32 48 256)
    list(APPEND pngs "${folder}/${size}.png")
    add_custom_command(OUTPUT "${folder}/${size}.png"
                       COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
                       COMMAND ${KORVEL_RSVG_CONVERT} -w ${size} -h ${size} -o "${folder}/${size}.png" "${svg}"
                       DEPENDS "${svg}" VERBATIM)
  endforeach()
  add_custom_command(OUTPUT "${folder}/${target}.ico"
                     COMMAND ${KORVEL_IMAGEMAGICK_CONVERT} ${pngs} "${folder}/${target}.ico"
                     DEPENDS ${pngs}
                     COMMENT "Drawing ${target}.ico" VERBATIM)
  file(WRITE "${folder}/${target}.rc.in" "IDI_ICON1 ICON \"${folder}/${target}.ico\"\n")
  configure_file("${folder}/${target}.rc.in" "${folder}/${target}.rc" COPYONLY)
  set_source_files_properties("${folder}/${target}.rc" PROPERTIES OBJECT_DEPENDS "${folder}/${target}.ico")
  target_sources(${target} PRIVATE "${folder}/${target}.rc")
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
