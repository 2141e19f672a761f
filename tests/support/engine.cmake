# A scripted socket for the mail engine and the check loop (standard C++ only).
add_library(ombrel_test_support_engine STATIC FakeSocket.cpp HotmailRequests.cpp)
target_link_libraries(ombrel_test_support_engine PUBLIC ombrel_mailcheck ombrel_test_support)
