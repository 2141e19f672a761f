#pragma once

// A running process's CPU time, wake-ups and memory from /proc, for the
// benchmarks that measure a program while it waits.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace BenchUsage {

struct Usage {
    double cpuSeconds = 0;       // user + system
    long voluntarySwitches = 0;  // the process's wake-ups, all its threads
    long rssKiB = 0;
};

// Sums over every thread of the process (Qt keeps a few helper threads).
inline Usage Measure(long long pid) {
    Usage usage;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        usage.cpuSeconds += static_cast<double>(utime + stime) / static_cast<double>(ticks);
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                usage.voluntarySwitches += std::stol(line.substr(24));
        }
    }
    std::ifstream status(std::filesystem::path("/proc") / std::to_string(pid) / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) usage.rssKiB = std::stol(line.substr(6));
    }
    return usage;
}

}  // namespace BenchUsage
