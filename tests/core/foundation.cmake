ombrel_add_test(test_core_codepage SOURCES CodePageTest.cpp EventTest.cpp LIBS ombrel_core)
