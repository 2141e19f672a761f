// Measures how the platform's event processing waits: a loop that calls
// ProcessEvents(maxWaitMs) with nothing to do should sleep, not spin. Prints
// the wall time, the CPU time and the number of calls for a few waits.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/check/CheckPlatform.h"

namespace {

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CheckPlatform platform;  // the Qt core platform's waiting, shared by both programs
    PlatformGuard guard(platform);

    for (int wait : {10, 100, 500}) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = CpuSeconds();
        int calls = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            platform.ProcessEvents(wait);
            ++calls;
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("ProcessEvents(%d): %d calls in %.2f s wall, %.3f s CPU\n", wait, calls, wall,
                    CpuSeconds() - cpu);
    }

    // A timer 200 ms away wakes a long wait.
    auto timer = platform.CreateTimer();
    bool fired = false;
    timer->Start(200, false, [&] { fired = true; });
    const auto start = std::chrono::steady_clock::now();
    while (!fired) platform.ProcessEvents(5000);
    std::printf("a 200 ms timer ended a 5000 ms wait after %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    return 0;
}
