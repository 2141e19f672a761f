# The credits scroller, the about window and the options window (offscreen,
# on the fake platform).
ombrel_add_test(test_ui_about
  SOURCES
    about/CScrollerTest.cpp
    about/FAboutTest.cpp
    about/FOptionsTest.cpp
  LIBS ombrel_ui ombrel_resources
  QT)

# A manual look at both windows on a display (not run by ctest).
add_executable(about_gallery about/AboutGallery.cpp)
target_link_libraries(about_gallery PRIVATE ombrel_ui ombrel_resources ombrel_test_support)
