ombrel_add_test(test_ui_dialogs
  SOURCES DialogDriver.cpp InputBoxTest.cpp
  LIBS ombrel_ui
  QT)
