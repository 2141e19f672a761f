# Tests of the program's own controls (offscreen, simulated input, grabbed pixels).
ombrel_add_test(test_ui_controls
  SOURCES
    controls/ControlTestUtil.cpp
    controls/ControlSupportTest.cpp
    controls/TitlebarTest.cpp
    controls/ControlFrameTest.cpp
    controls/HyperlinkTest.cpp
    controls/ComboBoxExTest.cpp
    controls/SystrayTest.cpp
  LIBS ombrel_ui ombrel_test_support_controls
  QT)
