# Real servers on loopback: a Dovecot of our own for POP3, an HTTP server of
# our own for the Hotmail dialogue, and ombrel-check end to end.
add_library(ombrel_test_servers STATIC DovecotServer.cpp LoopbackProxy.cpp)
target_link_libraries(ombrel_test_servers PUBLIC ombrel_options)
target_include_directories(ombrel_test_servers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# One process per program, so that the servers it starts serve all its cases.
function(ombrel_engine_integration_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ombrel_test_support_qt ombrel_test_main_qt)
  # core/Event.h has a member named "slots".
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "integration;${T_LABEL}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMBREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 300)
endfunction()

ombrel_engine_integration_test(test_integration_pop3 LABEL dovecot
  SOURCES Pop3IntegrationTest.cpp
  LIBS ombrel_test_servers ombrel_check_platform ombrel_platform ombrel_mailcheck)

ombrel_engine_integration_test(test_integration_hotmail LABEL hotmail
  SOURCES HotmailIntegrationTest.cpp
  LIBS ombrel_check_platform ombrel_platform ombrel_mailcheck ombrel_test_support_engine)

ombrel_engine_integration_test(test_integration_check_command LABEL dovecot
  SOURCES CheckCommandTest.cpp
  LIBS ombrel_test_servers ombrel_core Qt6::Core)
target_compile_definitions(test_integration_check_command PRIVATE
  OMBREL_CHECK_PATH="$<TARGET_FILE:ombrel-check>")
add_dependencies(test_integration_check_command ombrel-check)

ombrel_add_test(test_check_runner SOURCES CheckRunnerTest.cpp
  LIBS ombrel_check_runner ombrel_test_support_engine)
