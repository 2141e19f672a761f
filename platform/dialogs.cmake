# The desktop backend of the registry.
list(APPEND OMBREL_PLATFORM_SOURCES DesktopRegistry.cpp)
