# ombrel-check beside fetchmail -c against a local Dovecot (reported, never asserted):
#   cmake --build <build> --target bench_check && <build>/bench/bench_check [repeats]
add_executable(bench_check
  CheckBench.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/DovecotServer.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/LoopbackProxy.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/FakePlatform.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp)
target_include_directories(bench_check PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/integration ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_check PRIVATE ombrel_core)
target_compile_definitions(bench_check PRIVATE
  OMBREL_CHECK_PATH="$<TARGET_FILE:ombrel-check>"
  OMBREL_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
add_dependencies(bench_check ombrel-check)
