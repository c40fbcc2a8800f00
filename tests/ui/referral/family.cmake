# The program's clipboard service (runner_parts) for the referral screen's ui tests.
if(TARGET uitest_ui_referral)
  target_link_libraries(uitest_ui_referral PRIVATE runner_parts)
endif()
