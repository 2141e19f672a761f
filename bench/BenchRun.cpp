#include "BenchRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace BenchRun {

namespace {

Sample MeasureChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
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

bool ReadAll(int fd, void* data, std::size_t size) {
    for (auto* at = static_cast<char*>(data); size > 0;) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    for (auto* at = static_cast<const char*>(data); size > 0;) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Put(std::string& out, const std::string& item) {
    const auto size = static_cast<std::uint32_t>(item.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += item;
}

bool Get(int fd, std::string& item) {
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size)) return false;
    item.resize(size);
    return ReadAll(fd, item.data(), size);
}

// The launcher's side: a request is the arguments and the environment entries,
// each list as its length and then its items; the answer is the Sample.
void Serve(int requests, int answers) {
    for (;;) {
        std::vector<std::string> lists[2];
        for (auto& list : lists) {
            std::string count;
            if (!Get(requests, count)) return;
            list.resize(std::stoul(count));
            for (auto& item : list)
                if (!Get(requests, item)) return;
        }
        const Sample sample = MeasureChild(lists[0], lists[1]);
        if (!WriteAll(answers, &sample, sizeof sample)) return;
    }
}

// The launcher's pipes, as this process sees them; -1 without a launcher.
int g_requests = -1;
int g_answers = -1;

}  // namespace

void StartLauncher() {
    if (g_requests >= 0) return;
    int requests[2], answers[2];
    if (::pipe(requests) != 0 || ::pipe(answers) != 0) return;
    if (::fork() == 0) {
        ::close(requests[1]);
        ::close(answers[0]);
        Serve(requests[0], answers[1]);
        ::_exit(0);  // the benchmark's end closes the pipe: the launcher goes with it
    }
    ::close(requests[0]);
    ::close(answers[1]);
    g_requests = requests[1];
    g_answers = answers[0];
}

Sample RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    if (g_requests < 0) return MeasureChild(argv, env);
    std::string request;
    for (const auto* list : {&argv, &env}) {
        Put(request, std::to_string(list->size()));
        for (const auto& item : *list) Put(request, item);
    }
    Sample sample;
    if (!WriteAll(g_requests, request.data(), request.size()) ||
        !ReadAll(g_answers, &sample, sizeof sample))
        sample.exitCode = -1;
    return sample;
}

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
