# The tray program's own figures: idle and cycle cost, memory growth, time to
# the tray icon. Runs the real executable on Xvfb against a Dovecot of our own.
add_executable(bench_mainwindow
  MainWindowBench.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/DesktopSession.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/DovecotServer.cpp)
target_include_directories(bench_mainwindow PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
target_link_libraries(bench_mainwindow PRIVATE ombrel_core Qt6::Core Qt6::Gui)
target_compile_definitions(bench_mainwindow PRIVATE OMBREL_EXECUTABLE="$<TARGET_FILE:ombrel>")
add_dependencies(bench_mainwindow ombrel)
