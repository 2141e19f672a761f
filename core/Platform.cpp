/*
 * Holds the installed platform and desktop services as two plain pointers that PlatformGuard
 * swaps, and aborts the program when a getter finds none installed.
 */
#include "core/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace {
Platform* g_platform = nullptr;
DesktopPlatform* g_desktop = nullptr;

[[noreturn]] void NoneInstalled(const char* what) {
    std::fprintf(stderr, "internal error: no %s installed\n", what);
    std::abort();
}
}  // namespace

Platform& GetPlatform() {
    if (g_platform == nullptr) NoneInstalled("platform");
    return *g_platform;
}

bool HasPlatform() { return g_platform != nullptr; }

DesktopPlatform& GetDesktopPlatform() {
    if (g_desktop == nullptr) NoneInstalled("desktop platform");
    return *g_desktop;
}

bool HasDesktopPlatform() { return g_desktop != nullptr; }

// Nothing is owned here: the platform must outlive the guard, and nested guards must end in
// reverse order, or a stale pointer is restored.
PlatformGuard::PlatformGuard(Platform& platform, DesktopPlatform* desktop)
    : m_previous(g_platform), m_previousDesktop(g_desktop) {
    g_platform = &platform;
    g_desktop = desktop;
}

PlatformGuard::~PlatformGuard() {
    g_platform = m_previous;
    g_desktop = m_previousDesktop;
}
