# The Debian package (scripts/dorneo.sh package): CPack's DEB generator over the install
# rules below, with prefix /usr.
#   /usr/lib/vst3/Dorneo.vst3, /usr/lib/lv2/Dorneo.lv2   the plug-ins, where hosts look
#   /usr/bin/<DORNEO_USER_TOOLS>                         the command-line tools
#   /usr/share/man/man1/<tool>.1.gz                      made from each tool's --help
#   /usr/share/bash-completion/completions/dorneo-render
#   /usr/share/doc/dorneo/                               README, copyright, changelog
# The plug-ins and the documents are the component "system"; a user install into
# ~/.local (scripts/dorneo.sh run) takes only the tools, their pages and the completion.

set(DORNEO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The changelog names the package's version: it must be the project's.
file(STRINGS ${DORNEO_PACKAGING_DIR}/changelog _dorneo_changelog_head LIMIT_COUNT 1)
if(NOT _dorneo_changelog_head MATCHES "^dorneo \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with \"${_dorneo_changelog_head}\": "
        "its first entry must be for version ${PROJECT_VERSION}")
endif()
# The changelog's date dates the manual pages, so a rebuild gives the same pages.
find_program(DORNEO_DPKG_PARSECHANGELOG dpkg-parsechangelog)
set(_dorneo_epoch "")
if(DORNEO_DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${DORNEO_DPKG_PARSECHANGELOG} -l ${DORNEO_PACKAGING_DIR}/changelog -STimestamp
        OUTPUT_VARIABLE _dorneo_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DORNEO_PACKAGING_DIR}/changelog)

set(_dorneo_gen ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_dorneo_gen})

# ---------------------------------------------------------------- plug-ins
# install(TARGETS) so that the libraries are stripped in the package; the bundles'
# layout is JUCE's.
get_target_property(_dorneo_vst3_dir Dorneo_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(_dorneo_vst3_arch ${_dorneo_vst3_dir} NAME)
# A plug-in is loaded, never run: no execute bit.
set(_dorneo_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS Dorneo_VST3
    LIBRARY DESTINATION lib/vst3/Dorneo.vst3/Contents/${_dorneo_vst3_arch}
    PERMISSIONS ${_dorneo_library_permissions} COMPONENT system)
install(TARGETS Dorneo_LV2 LIBRARY DESTINATION lib/lv2/Dorneo.lv2
    PERMISSIONS ${_dorneo_library_permissions} COMPONENT system)
# The Turtle files as juce_lv2_helper wrote them and Lv2Metadata.cmake corrected them.
install(FILES
        $<TARGET_FILE_DIR:Dorneo_LV2>/manifest.ttl
        $<TARGET_FILE_DIR:Dorneo_LV2>/dsp.ttl
        $<TARGET_FILE_DIR:Dorneo_LV2>/ui.ttl
    DESTINATION lib/lv2/Dorneo.lv2 COMPONENT system)

# ---------------------------------------------------------------- documents
add_custom_command(OUTPUT ${_dorneo_gen}/changelog.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${DORNEO_PACKAGING_DIR}/changelog ${_dorneo_gen}/changelog.gz
    DEPENDS ${DORNEO_PACKAGING_DIR}/changelog
    VERBATIM)
add_custom_target(dorneo_changelog ALL DEPENDS ${_dorneo_gen}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${DORNEO_PACKAGING_DIR}/copyright ${_dorneo_gen}/changelog.gz
    DESTINATION share/doc/dorneo COMPONENT system)

# ---------------------------------------------------------------- manual pages
# Made by help2man from each tool's own --help at build time: a new option is in the
# page as soon as the tool prints it. Without help2man the tools install without pages
# (scripts/dorneo.sh package installs it).
find_program(DORNEO_HELP2MAN help2man)
if(DORNEO_HELP2MAN)
    set(_dorneo_pages "")
    foreach(tool ${DORNEO_USER_TOOLS})
        set(page ${_dorneo_gen}/man/${tool}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_dorneo_gen}/man
            COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DVERSION=${PROJECT_VERSION}
                    -DHELP2MAN=${DORNEO_HELP2MAN} -DOUT=${page} -DEPOCH=${_dorneo_epoch}
                    -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
            DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
            VERBATIM)
        list(APPEND _dorneo_pages ${page})
    endforeach()
    add_custom_target(dorneo_man_pages ALL DEPENDS ${_dorneo_pages})
    install(FILES ${_dorneo_pages} DESTINATION share/man/man1)
else()
    message(STATUS "help2man not found: the tools' manual pages are not made")
endif()

install(FILES ${DORNEO_PACKAGING_DIR}/dorneo-render.bash-completion
    DESTINATION share/bash-completion/completions RENAME dorneo-render)

# ---------------------------------------------------------------- the package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorneo)
set(CPACK_PACKAGE_VENDOR Vendrastolio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(DORNEO_PACKAGE_MAINTAINER "Vendrastolio <packages@vendrastolio.com>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${DORNEO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORNEO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mastering and mix-bus dynamics plug-in (VST3, LV2)")
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dorneo chains two dynamics modules, each running one of six compressor
characters (Digital, Opto, Vari-Mu, FET, VCA, PWM), a true-peak limiter or a
leveler, in single, series or parallel routing, with a 0 dB safety limiter,
dither, delta listening and BS.1770 loudness metering.
.
This package holds the VST3 and LV2 plug-ins and the command-line tools
dorneo-render (audio files through the plug-in, with a loudness report) and
dorneo-host (a small VST3 host).")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the binaries' own library needs, as dh_shlibdeps computes them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor opens the X libraries at run time (JUCE's dlopen), where dpkg-shlibdeps
# cannot see them; the command-line tools run without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
