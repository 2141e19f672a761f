# The Qt implementation of the core's platform services, and the program.
add_library(ombrel_qtplatform STATIC
  QtPlatform.cpp
  PlaceholderMainWindow.cpp
)
target_link_libraries(ombrel_qtplatform PUBLIC ombrel_platform ombrel_core
  Qt6::Core Qt6::Gui Qt6::Widgets)

add_executable(ombrel
  main.cpp
)
target_link_libraries(ombrel PRIVATE ombrel_qtplatform ombrel_ui ombrel_platform ombrel_core)
set_target_properties(ombrel PROPERTIES AUTOMOC ON)
