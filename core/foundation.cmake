# Settings files, options, accounts, scrambling, helpers, start-up and exit.
list(APPEND OMBREL_CORE_SOURCES
  CAccount.cpp
  CRC4.cpp
  CSettings.cpp
  FileIO.cpp
  MAccounts.cpp
  MBug.cpp
  MCharacter.cpp
  MFileSystem.cpp
  MMain.cpp
  MSettings.cpp
  MTime.cpp
)
