ombrel_add_test(test_platform_socket SOURCES QtSocketControlTest.cpp LIBS ombrel_platform QT)
# core/Event.h has a member named "slots".
target_compile_definitions(test_platform_socket PRIVATE QT_NO_KEYWORDS)
