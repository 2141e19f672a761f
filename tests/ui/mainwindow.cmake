# The main window, its check cycle, the menus, the notification and the bug
# report window (offscreen, on the fake platform with the scripted socket).
ombrel_add_test(test_ui_mainwindow
  SOURCES
    mainwindow/MainWindowFixture.cpp
    mainwindow/FMainCycleTest.cpp
    mainwindow/FMainWindowTest.cpp
    mainwindow/FNotifyMenuTest.cpp
    mainwindow/FBugTest.cpp
  LIBS ombrel_ui ombrel_resources ombrel_test_support_engine
  QT)
