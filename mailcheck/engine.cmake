list(APPEND OMBREL_MAILCHECK_SOURCES
  MMailCheck.cpp
  CMailCheck.cpp
  CPOP3Check.cpp
  CHotmailCheck.cpp
)
