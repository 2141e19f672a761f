# A recording notification area for tests of windows with a tray icon
# (link ombrel_test_support_controls together with ombrel_ui or ombrel_platform).
add_library(ombrel_test_support_controls STATIC FakeTrayShell.cpp)
target_link_libraries(ombrel_test_support_controls PUBLIC ombrel_platform ombrel_test_support)
