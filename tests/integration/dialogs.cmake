# The accounts manager and the account editor in the running program on a
# real display. Skips when the display tools are missing.
add_executable(test_integration_dialogs dialogs/DialogsEndToEndTest.cpp)
target_link_libraries(test_integration_dialogs PRIVATE
  ombrel_test_desktop ombrel_core ombrel_test_support_qt ombrel_test_main_qt)
target_compile_definitions(test_integration_dialogs PRIVATE
  OMBREL_EXECUTABLE="$<TARGET_FILE:ombrel>")
add_dependencies(test_integration_dialogs ombrel)
add_test(NAME test_integration_dialogs COMMAND test_integration_dialogs)
set_tests_properties(test_integration_dialogs PROPERTIES
  LABELS "integration;display"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMBREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  TIMEOUT 300)
