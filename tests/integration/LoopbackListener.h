#pragma once

namespace TestSupport {

// A listening TCP socket on a free 127.0.0.1 port for the test servers; the
// port goes to `port` (0 and -1 returned when the socket cannot be made).
int ListenOnLoopback(int& port);

}  // namespace TestSupport
