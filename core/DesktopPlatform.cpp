/*
 * Routes a message box to the installed desktop, or to standard error without waiting.
 */
#include "core/DesktopPlatform.h"

#include <cstdio>

MessageBoxResult ShowMessageBox(const MessageBoxRequest& request) {
    if (HasDesktopPlatform()) return GetDesktopPlatform().MessageBox(request);
    std::fprintf(stderr, "%s\n", request.text.c_str());
    return request.defaultButton;
}
