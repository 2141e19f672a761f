ombrel_add_test(test_mailcheck
  SOURCES CMailCheckTest.cpp CPOP3CheckTest.cpp CHotmailCheckTest.cpp
  LIBS ombrel_mailcheck ombrel_test_support_engine)
