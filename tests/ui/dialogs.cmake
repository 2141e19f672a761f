ombrel_add_test(test_ui_dialogs
  SOURCES DialogDriver.cpp DialogFixture.cpp InputBoxTest.cpp AccountEditTest.cpp AccountsManagerTest.cpp MCDialogTest.cpp
  LIBS ombrel_ui ombrel_resources
  QT)

# A manual look at the dialogs on a display (not run by ctest).
add_executable(dialogs_gallery DialogsGallery.cpp)
target_link_libraries(dialogs_gallery PRIVATE ombrel_ui ombrel_resources ombrel_test_support)
