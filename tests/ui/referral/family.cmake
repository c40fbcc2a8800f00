# The program's clipboard service (runner_parts) for the referral screen's ui tests.
if(TARGET ${TALPEX_UI_TESTS})
  target_link_libraries(${TALPEX_UI_TESTS} PRIVATE runner_parts)
endif()
