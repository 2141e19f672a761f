# Sources of ui/bugreport, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
  bugreport/FBug.cpp
)
