# The credits scroller, the about window and the options window.
ombrel_add_test(ombrel_about_tests
  SOURCES CScrollerTest.cpp
  LIBS ombrel_ui
  QT)
