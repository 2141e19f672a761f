#pragma once

namespace TestSupport {

// For a forked test child (EXPECT_EXIT): when the tests run as root, become an
// unprivileged user so that file permissions apply to this process as they do
// to a user. True when the process now runs without root rights.
bool DropRootInChild();

}  // namespace TestSupport
