/*
 * Runs a program as a child process and reduces repeated measurements to minimum, median and
 * maximum. RunMeasured yields one Sample per run; Of pulls one field out of many samples for
 * SpreadOf to sort, and Format turns the result into text.
 */
#include "BenchRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace BenchRun {

Sample RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null. If it returns, the program could not be started, and exit
        // code 127 tells the caller so.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Sample s;
    s.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    s.rssMiB = usage.ru_maxrss / 1024.0;
    s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

// Needs at least one value. An even count takes the upper middle: 1, 2, 3, 4 has the median 3.
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

Spread Of(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    return SpreadOf(v);
}

std::string Format(const Spread& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f/%.0f/%.0f", s.min, s.median, s.max);
    return buf;
}

}  // namespace BenchRun
