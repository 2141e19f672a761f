add_executable(ombrel
  main.cpp
)
target_link_libraries(ombrel PRIVATE ombrel_ui ombrel_platform ombrel_core)
set_target_properties(ombrel PROPERTIES AUTOMOC ON)
