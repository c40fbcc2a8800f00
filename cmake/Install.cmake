# The install tree (cmake --install, GNUInstallDirs) and the Debian package
# (cpack -G DEB), made from the build as it is: installing never builds
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, set before the targets), so the
# package reuses the plain build.
#
#   bin/Talpex                                   the desktop program
#   lib.../talpex/libapp.so (and the engine when it is a shared library)
#                                                found by Talpex's RPATH $ORIGIN/../lib.../talpex
#   libexec/talpex/svc_host, TalpexService       the service host and the worker, the
#                                                engine linked in, no RPATH
#   lib/systemd/system/TalpexService.service     the unit, its ExecStart the installed svc_host
#   lib/systemd/system/TalpexService.socket      the worker's socket, which starts the service
#   share/applications/talpex.desktop            the application-menu entry, its texts
#                                                from the text tables (cmake/DesktopEntry.cmake)
#   share/icons/hicolor/{scalable,256x256}/apps/talpex.{svg,png}
#   share/doc/talpex/copyright, changelog.Debian.gz
#   share/doc/talpex/licenses/                   the licences of what the programs bundle
#   share/man/man1/Talpex.1.gz                   the desktop program's manual page
#
# The rules name only the targets that exist (a build without the screens
# has no Talpex and no app), and how the engine is linked decides only
# whether it is installed: a static engine is inside the programs. Only the
# desktop program loads libraries of ours at run time.

set(TALPEX_PACKAGE_CONTACT "Talpex <support@talpex.example>" CACHE STRING "The Debian package's maintainer")

set(TALPEX_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/talpex)
# TALPEX_DAEMON_DIR: cmake/BuildSettings.cmake (the program finds svc_host there).

# $ORIGIN-relative, so the tree works under any prefix and from a DESTDIR.
function(talpex_install_rpath target from)
  file(RELATIVE_PATH rel /${from} /${TALPEX_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()

# Installs `template` into `destination` without its ".in", its @VAR@ places
# filled at install time from the prefix that install is given (so the
# package's /usr and a developer's --prefix both name their own paths):
# TALPEX_PROGRAM (the desktop program) and TALPEX_HOST_PROGRAM (svc_host).
function(talpex_install_configured template destination)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(out ${CMAKE_BINARY_DIR}/install-configured)
  install(CODE "
    # The prefix without a trailing slash: / gives \"\", so paths still begin with one.
    string(REGEX REPLACE \"/+$\" \"\" _prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(TALPEX_PROGRAM \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/Talpex\")
    set(TALPEX_HOST_PROGRAM \"\${_prefix}/${TALPEX_DAEMON_DIR}/svc_host\")
    string(MD5 _key \"\$ENV{DESTDIR}\${_prefix}\")
    configure_file(\"${template}\" \"${out}/\${_key}/${name}\" @ONLY)
    file(INSTALL DESTINATION \"\${_prefix}/${destination}\" TYPE FILE FILES \"${out}/\${_key}/${name}\")
  ")
endfunction()

# The programs that run as root carry the engine inside them and load
# nothing of ours by a path: installed without an RPATH.
foreach(t svc_host TalpexService)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "")
    install(TARGETS ${t} RUNTIME DESTINATION ${TALPEX_DAEMON_DIR})
  endif()
endforeach()
if(TARGET Talpex)
  talpex_install_rpath(Talpex ${CMAKE_INSTALL_BINDIR})
  install(TARGETS Talpex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(t app talpex_engine)
  if(TARGET ${t})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${t} LIBRARY DESTINATION ${TALPEX_PRIVATE_LIBDIR} NAMELINK_SKIP)
    endif()
  endif()
endforeach()

talpex_install_configured(${CMAKE_SOURCE_DIR}/service_host/TalpexService.service.in lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/service_host/TalpexService.socket DESTINATION lib/systemd/system)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/licenses/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talpex/licenses)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talpex)

# The package's version is the product's, its revision the build number.
set(TALPEX_PACKAGE_VERSION ${TALPEX_VERSION}-${TALPEX_BUILD_NUMBER})
# Compressed as Debian's policy asks: gzip -9, no name or time in the header.
function(talpex_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
endfunction()
# The changelog's one entry is this build's, dated by SOURCE_DATE_EPOCH
# where it is set.
string(TIMESTAMP TALPEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
talpex_gzip(${CMAKE_BINARY_DIR}/packaging/changelog.Debian ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
set(package_docs ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talpex)

if(TARGET Talpex)
  # The menu entry's words come from the program's own text tables, every
  # language of them, as part of the build: the entry cannot drift from them.
  set(entry ${CMAKE_BINARY_DIR}/packaging/talpex.desktop.in)
  file(GLOB tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/l10n/data/*.json)
  add_custom_command(OUTPUT ${entry}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_SOURCE_DIR}/packaging/talpex.desktop.in -DOUTPUT=${entry}
            -DTABLES=${CMAKE_SOURCE_DIR}/app/l10n/data -P ${CMAKE_SOURCE_DIR}/cmake/DesktopEntry.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/talpex.desktop.in ${CMAKE_SOURCE_DIR}/cmake/DesktopEntry.cmake ${tables}
    COMMENT "Writing the menu entry's texts"
    VERBATIM)
  add_custom_target(talpex_desktop_entry ALL DEPENDS ${entry})
  talpex_install_configured(${entry} ${CMAKE_INSTALL_DATADIR}/applications)
  set(logo ${CMAKE_SOURCE_DIR}/app/ui/qml/assets/icons/app_logo.svg)
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${logo} DESTINATION ${icons}/scalable/apps RENAME talpex.svg)
  # The 256-px picture is drawn from the same logo with Qt's own renderer,
  # as part of the build.
  set(png ${CMAKE_BINARY_DIR}/packaging/talpex-256.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND talpex-icon ${logo} ${png} 256
    DEPENDS talpex-icon ${logo}
    COMMENT "Drawing the 256-px icon"
    VERBATIM)
  add_custom_target(talpex_icon ALL DEPENDS ${png})
  install(FILES ${png} DESTINATION ${icons}/256x256/apps RENAME talpex.png)
  talpex_gzip(${CMAKE_SOURCE_DIR}/packaging/Talpex.1 ${CMAKE_BINARY_DIR}/packaging/Talpex.1.gz)
  list(APPEND package_docs ${CMAKE_BINARY_DIR}/packaging/Talpex.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/Talpex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(talpex_package_docs ALL DEPENDS ${package_docs})

# The Debian package: the same tree under /usr. Libraries' dependencies come
# from dpkg-shlibdeps; what Qt loads by name at run time (the QML modules the
# screens import, the SVG image-format and icon-engine plugins of the logo,
# the tray icon and the flags, the X cursor library the xcb platform opens,
# the GSettings backend that holds the desktop's proxy settings) and the
# fonts and glyphs the screens draw with are named, and procps for the
# kill(1) of the unit's reload. A test runs the installed program and checks that every
# library it maps comes from a package these pull in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talpex)
set(CPACK_PACKAGE_VENDOR Talpex)
set(CPACK_PACKAGE_CONTACT "${TALPEX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${TALPEX_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the Talpex VPN service")
# The extended description, one line per line of the control file.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Talpex signs in to a Talpex account, loads the subscription and the server"
  "list and keeps a tunnel through a proxy core on a healthy line."
  "."
  "This package holds the desktop program (Talpex, with its menu entry) and"
  "the background service that runs as root (TalpexService.service): it starts"
  "the proxy core as the user who asked for it. The proxy core and its rule"
  "data are not part of this package and are installed apart.")
# Installed with DESTDIR under the package's own prefix, so that the unit and
# the menu entry name /usr's paths, not the staging folder's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALPEX_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, libxcursor1, dconf-gsettings-backend | gsettings-backend, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, fonts-noto-core, fonts-noto-cjk, fonts-materialdesignicons-webfont, procps")
# The desktop proxy's schema and Qt's own button labels in each language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gsettings-desktop-schemas, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
