#include "Platform.h"

#include <cstdio>
#include <cstdlib>

namespace {
Platform* g_platform = nullptr;
}

Platform& GetPlatform() {
    if (g_platform == nullptr) {
        std::fputs("internal error: no platform installed\n", stderr);
        std::abort();
    }
    return *g_platform;
}

bool HasPlatform() { return g_platform != nullptr; }

PlatformGuard::PlatformGuard(Platform& platform) : m_previous(g_platform) {
    g_platform = &platform;
}

PlatformGuard::~PlatformGuard() { g_platform = m_previous; }
