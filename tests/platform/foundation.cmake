ombrel_add_test(test_platform_foundation QT
  SOURCES FoundationPlatformTest.cpp
  LIBS ombrel_platform)
ombrel_add_test(test_app_qtplatform QT
  SOURCES QtPlatformTest.cpp
  LIBS ombrel_qtplatform)
