# The credits scroller, the about window and the options window (offscreen,
# on the fake platform).
ombrel_add_test(test_ui_about
  SOURCES
    about/CScrollerTest.cpp
    about/FAboutTest.cpp
    about/FOptionsTest.cpp
  LIBS ombrel_ui ombrel_resources
  QT)
