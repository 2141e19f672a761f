# The controls' platform pieces: the screen outline of a window drag, the
# frame-glyph painter, and the tray shell adapter with its message windows and
# icon handles. The adapter asks the session bus which kind of tray host runs.
list(APPEND OMBREL_PLATFORM_SOURCES
  ScreenOutline.cpp
  FrameGlyph.cpp
  MessageWindow.cpp
  IconHandle.cpp
  TrayShell.cpp
)
find_package(Qt6 REQUIRED COMPONENTS DBus)
cmake_language(DEFER CALL target_link_libraries ombrel_platform PUBLIC Qt6::DBus)
