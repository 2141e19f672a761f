# The real program: single instance, saving on signals, a killed run's lock.
ombrel_add_test(test_integration_lifecycle QT SOURCES ProgramLifecycleTest.cpp LIBS)
target_compile_definitions(test_integration_lifecycle PRIVATE
  OMBREL_BINARY="$<TARGET_FILE:ombrel>")
add_dependencies(test_integration_lifecycle ombrel)
