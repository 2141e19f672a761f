# The controls' platform pieces: the screen outline of a window drag, the
# frame-glyph painter and the tray shell adapter.
list(APPEND OMBREL_PLATFORM_SOURCES
  ScreenOutline.cpp
  FrameGlyph.cpp
)
