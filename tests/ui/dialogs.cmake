ombrel_add_test(test_ui_dialogs
  SOURCES DialogDriver.cpp DialogFixture.cpp InputBoxTest.cpp AccountEditTest.cpp AccountsManagerTest.cpp MCDialogTest.cpp
  LIBS ombrel_ui ombrel_resources
  QT)
