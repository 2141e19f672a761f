# The tray program end to end on a real display (Xvfb, trayer, xdotool) with
# the test Dovecot. Skips when the display tools or Dovecot are missing.
add_library(ombrel_test_desktop STATIC DesktopSession.cpp)
target_link_libraries(ombrel_test_desktop PUBLIC ombrel_options Qt6::Core Qt6::Gui)
target_include_directories(ombrel_test_desktop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(test_integration_mainwindow MainWindowEndToEndTest.cpp)
target_link_libraries(test_integration_mainwindow PRIVATE
  ombrel_test_desktop ombrel_test_servers ombrel_core ombrel_test_support_qt ombrel_test_main_qt)
target_compile_definitions(test_integration_mainwindow PRIVATE
  OMBREL_EXECUTABLE="$<TARGET_FILE:ombrel>")
add_dependencies(test_integration_mainwindow ombrel)
add_test(NAME test_integration_mainwindow COMMAND test_integration_mainwindow)
set_tests_properties(test_integration_mainwindow PROPERTIES
  LABELS "integration;display;dovecot"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMBREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  TIMEOUT 300)
