# The desktop program's parts (runner_parts) for its ui tests, and the
# program itself for the cases that run it as a process.
if(TARGET ${TALPEX_UI_TESTS})
  target_link_libraries(${TALPEX_UI_TESTS} PRIVATE runner_parts)
  set_target_properties(${TALPEX_UI_TESTS} PROPERTIES AUTOMOC ON)
  add_dependencies(${TALPEX_UI_TESTS} Talpex)
  target_compile_definitions(${TALPEX_UI_TESTS} PRIVATE TALPEX_PROGRAM="$<TARGET_FILE:Talpex>")
endif()
if(TARGET ${TALPEX_UI_TESTS})
  target_sources(${TALPEX_UI_TESTS} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/runner/xvfb_display.cpp)
endif()
# The install tree and the package of this build (install_tree_uitest.cpp).
if(TARGET ${TALPEX_UI_TESTS})
  add_dependencies(${TALPEX_UI_TESTS} svc_host TalpexService talpex_icon talpex_desktop_entry)
  target_compile_definitions(${TALPEX_UI_TESTS} PRIVATE
    TALPEX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TALPEX_PRIVATE_LIBDIR="${TALPEX_PRIVATE_LIBDIR}"
    TALPEX_ENGINE_TYPE="$<TARGET_PROPERTY:talpex_engine,TYPE>"
    TALPEX_CMAKE="${CMAKE_COMMAND}"
    TALPEX_CPACK="${CMAKE_CPACK_COMMAND}")
endif()
# The package is made once (package.build) for the cases that read it, which
# CTest runs after it; run alone, a case finds the package of the last run.
if(TARGET ${TALPEX_UI_TESTS})
  set(package_dir ${CMAKE_BINARY_DIR}/package-test)
  target_compile_definitions(${TALPEX_UI_TESTS} PRIVATE TALPEX_PACKAGE_DIR="${package_dir}"
    TALPEX_VERSION="${TALPEX_VERSION}" TALPEX_BUILD_NUMBER="${TALPEX_BUILD_NUMBER}")
  add_test(NAME package.build
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT=${package_dir} -DCPACK=${CMAKE_CPACK_COMMAND}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/runner/build_package.cmake)
  set_tests_properties(package.build PROPERTIES LABELS ui FIXTURES_SETUP talpex_package)
  # After the discovered cases are read (gtest_discover_tests adds its file first).
  set(fixture_file ${CMAKE_CURRENT_BINARY_DIR}/package_fixture.cmake)
  file(WRITE ${fixture_file} "")
  foreach(name IN ITEMS
      DebianPackage.ItListsItsDependenciesAndHoldsTheInstallTree
      DebianPackage.ItsScriptsKeepTheServiceEnabledAcrossRemovalAndUpgradeUntilPurge
      DebianPackage.TheUnitPassesVerifyAndItsExposureIsBelowSix
      DebianPackage.LintianFindsNoErrorAndNoWarning
      DebianPackage.EachCopyrightPatternMatchesAFileOfThePackage
      DebianPackage.TheManualPageListsTheOptionsTheProgramTakes
      RunningPackageTest.EveryLibraryTheRunningProgramMapsComesFromItsDependencies)
    # CTest passes over a name no case has (a build whose cases are not listed yet).
    file(APPEND ${fixture_file} "set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED talpex_package)\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixture_file})
endif()
