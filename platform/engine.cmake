# The socket control on QTcpSocket.
list(APPEND OMBREL_PLATFORM_SOURCES QtSocketControl.cpp)
