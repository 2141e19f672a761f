ombrel_add_test(test_core_codepage SOURCES CodePageTest.cpp EventTest.cpp LIBS ombrel_core)
ombrel_add_test(test_core_foundation
  SOURCES
    CSettingsTest.cpp
    CRC4Test.cpp
    MSettingsTest.cpp
    MAccountsTest.cpp
    HelpersTest.cpp
    MBugTest.cpp
    MMainTest.cpp
  LIBS ombrel_core)
