ombrel_add_test(test_core_registry SOURCES RegistryTest.cpp LIBS ombrel_core)
