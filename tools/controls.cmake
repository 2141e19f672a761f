# A gallery of the program's own controls, for looking at them.
add_executable(ombrel_gallery gallery/main.cpp)
target_link_libraries(ombrel_gallery PRIVATE ombrel_ui ombrel_resources)
