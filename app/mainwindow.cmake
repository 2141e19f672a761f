# The real main window and bug report window behind the Qt platform.
target_sources(ombrel PRIVATE MainWindows.cpp)
# The images are registered by static initialisers that only a direct link keeps.
target_link_libraries(ombrel PRIVATE ombrel_resources)
