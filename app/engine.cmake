# ombrel-check: the accounts checked once from a terminal or a status bar.
add_library(ombrel_check_runner STATIC check/CheckRunner.cpp)
target_link_libraries(ombrel_check_runner PUBLIC ombrel_mailcheck ombrel_core)

add_library(ombrel_check_platform STATIC check/CheckPlatform.cpp)
target_link_libraries(ombrel_check_platform PUBLIC ombrel_platform ombrel_core Qt6::Core)

add_executable(ombrel-check check/main.cpp)
target_link_libraries(ombrel-check PRIVATE ombrel_check_runner ombrel_check_platform ombrel_platform
  ombrel_mailcheck ombrel_core Qt6::Core Qt6::Network)
# core/Event.h has a member named "slots": keep Qt's keyword macros out.
target_compile_definitions(ombrel-check PRIVATE QT_NO_KEYWORDS)
