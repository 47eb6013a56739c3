# The installed layout (cmake --install, the Debian package of scripts/package), after the
# file-system hierarchy:
#   bin/                          flashwright, flashwright-cli, sensor-sim
#   libexec/flashwright/          gbl-make (demo firmware containers for the simulated sensor)
#   share/flashwright/            the language files, Help/ (the help pages), examples/
#   share/applications, share/icons/hicolor/256x256/apps   the menu entry and its icon
#   share/man/man1                the manual pages (dist/man)
#   share/bash-completion/completions   completion for flashwright-cli
#   share/doc/flashwright         copyright, changelog and station.conf.example
#   lib/udev/rules.d              the udev rule for the sensor's serial adapters
#   lib/systemd/system            flashwright-station@.service (a station as a system service)
#   /etc/flashwright              the system's settings (FW_SYSCONF_DIR), the package's
#                                 conffiles: a commented Ports.ini and station.conf
# The programs find share/flashwright from their own folder (services/shared_data.h); nothing
# is written below the prefix at run time.
include(GNUInstallDirs)
# Installing (and cpack) takes the programs as they are built and builds nothing else: the
# package is made from the build tree of the tests (scripts/package).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(FW_DATA_DIR ${CMAKE_INSTALL_DATADIR}/flashwright)
set(FW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/flashwright)

foreach(program flashwright flashwright-cli sensor-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET gbl-make)
  install(TARGETS gbl-make RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/flashwright)
endif()
install(FILES ${FW_LANG_FILES} DESTINATION ${FW_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/line-database.sql DESTINATION ${FW_DATA_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${FW_DATA_DIR}/Help)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${FW_DATA_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/dist/flashwright.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/flashwright-gbl.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/dist/flashwright.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/dist/70-flashwright-sensor.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/dist/flashwright-station@.service DESTINATION lib/systemd/system)

# The system's settings folder is /etc/flashwright whatever the prefix (the programs read it
# there, services/app_info.h). Files the package brings there are conffiles: an upgrade keeps
# what the administrator changed.
set(FW_SYSCONF_DIR /etc/flashwright CACHE PATH "The system's settings folder (absolute)")
set(FW_CONFFILES ${CMAKE_SOURCE_DIR}/dist/etc/Ports.ini)
# The example station configuration, every setting commented out: a station started without
# --config reads it and runs on its command line alone until the administrator fills it in.
if(EXISTS ${CMAKE_SOURCE_DIR}/dist/station.conf.example)
  file(READ ${CMAKE_SOURCE_DIR}/dist/station.conf.example example)
  string(REGEX REPLACE "(^|\n)([^#\n])" "\\1# \\2" example "${example}")
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/station.conf "${example}")
  install(FILES ${CMAKE_BINARY_DIR}/debian-control/station.conf DESTINATION ${FW_SYSCONF_DIR})
  set(FW_CONFFILE_NAMES station.conf)
endif()
install(FILES ${FW_CONFFILES} DESTINATION ${FW_SYSCONF_DIR})
foreach(f ${FW_CONFFILES})
  get_filename_component(name ${f} NAME)
  list(APPEND FW_CONFFILE_NAMES ${name})
endforeach()
list(TRANSFORM FW_CONFFILE_NAMES PREPEND "${FW_SYSCONF_DIR}/")
list(JOIN FW_CONFFILE_NAMES "\n" FW_CONFFILE_LINES)
file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "${FW_CONFFILE_LINES}\n")
install(FILES ${CMAKE_SOURCE_DIR}/dist/bash-completion/flashwright-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/copyright DESTINATION ${FW_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/station.conf.example DESTINATION ${FW_DOC_DIR})

# Manual pages and the changelog are installed compressed, without a time stamp (gzip -n), so
# that the package is the same for the same sources.
find_program(FW_GZIP gzip REQUIRED)
set(FW_COMPRESSED)
file(GLOB FW_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/man/*.1)
foreach(page ${FW_MAN_PAGES} ${CMAKE_SOURCE_DIR}/dist/debian/changelog)
  get_filename_component(name ${page} NAME)
  set(out ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
    COMMAND ${FW_GZIP} -9nc ${page} > ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND FW_COMPRESSED ${out})
  if(name STREQUAL "changelog")
    install(FILES ${out} DESTINATION ${FW_DOC_DIR})
  else()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_target(fw_dist_files ALL DEPENDS ${FW_COMPRESSED})

# The Debian package: cpack -G DEB (scripts/package) writes flashwright_<version>_<arch>.deb.
# Maker, address and website are the About box's contact defaults (services/help_and_mail.h).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flashwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Flashwright project")
set(CPACK_PACKAGE_CONTACT "Flashwright project <support@flashwright.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the ZR 315 wireless sensor")
# The summary is the synopsis line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Flashwright services the ZR 315 wireless sensor through a serial port:
it uploads firmware images (GBL containers) to the sensor's bootloader
with XMODEM-CRC and reads and writes the sensor's serial and
identification numbers.
.
The package holds the window (flashwright), the command-line front end
for service benches and production lines (flashwright-cli), which also
runs script files, a simulated sensor for trying both without hardware
(sensor-sim), the English and German language files and help pages,
example scripts, a menu entry, a udev rule for the sensor's serial
adapters and a systemd unit that runs a production-line station as a
service.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Flashwright project <support@flashwright.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://flashwright.example.org")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from the programs (dpkg-shlibdeps); the window draws with the Liberation
# fonts and opens help pages and mail with xdg-open; only the line database (--db) needs Qt
# SQL's PostgreSQL driver, a plugin that no library dependency names: recommended, and a run
# with --db without it names the package to install.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
