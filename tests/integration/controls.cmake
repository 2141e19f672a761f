# The controls on a real X display: Xvfb, the trayer tray host and a small
# probe program with one Systray (XEmbed path, no session bus), a title strip
# to drag and a link to hover (xmessage covers it). Skips when Xvfb, trayer or
# xdotool is missing.
add_executable(ombrel_tray_probe controls/TrayProbe.cpp)
target_link_libraries(ombrel_tray_probe PRIVATE ombrel_ui)

ombrel_add_test(test_integration_tray
  SOURCES controls/TrayIntegrationTest.cpp
  LIBS Qt6::Core
  QT)
target_compile_definitions(test_integration_tray PRIVATE
  OMBREL_TRAY_PROBE="$<TARGET_FILE:ombrel_tray_probe>")
add_dependencies(test_integration_tray ombrel_tray_probe)
