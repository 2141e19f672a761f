# The controls' platform pieces: tray shell adapter, message windows, icon
# handles, screen outline and frame-glyph painter (offscreen).
ombrel_add_test(test_platform_controls
  SOURCES controls/TrayShellTest.cpp
  LIBS ombrel_platform
  QT)
