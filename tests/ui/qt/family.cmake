# The installed Qt Quick Controls styles, whose QML the screens' plain-text
# check reads (none in a build without Qt).
if(TARGET ${TALPEX_UNIT_TESTS} AND QT6_INSTALL_PREFIX AND QT6_INSTALL_QML)
  target_compile_definitions(${TALPEX_UNIT_TESTS} PRIVATE TALPEX_QT_QML_DIR="${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}")
endif()
