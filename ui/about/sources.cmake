# Sources of ui/about, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
  about/PictureArea.cpp
  about/CScroller.cpp
  about/FAbout.cpp
)
