# Every dependency comes from Debian packages installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
if(TALPEX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
# Linux platform layer: sd-bus and sd_notify, GIO/GSettings.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Dates and clock times in the locale's own forms (app/l10n/date_format).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
# The screens (app/ui/qt, app/ui/qml) and the ui tests; the fuzz build and a
# build without the screens have none.
if(TALPEX_BUILD_UI AND NOT TALPEX_FUZZ)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick QuickControls2 Svg Widgets Network DBus Test QuickTest)
  # The desktop program follows the X11 desktop's compositor and tray
  # selections on Qt's own connection (XFixes selection events).
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
endif()
