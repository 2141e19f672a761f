# Sources of ui/main, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
  main/ModalWindow.cpp
  main/RowDelegate.cpp
  main/ImageToolbar.cpp
  main/FMenu.cpp
  main/FNotify.cpp
  main/FMain.cpp
  main/FMainCycle.cpp
)
