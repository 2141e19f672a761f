// Wall time and CPU of one check run, ombrel-check beside `fetchmail -c`, on
// the same mailboxes of a local Dovecot; and the round trips of one check
// through a relay that delays every piece. Prints a table; asserts nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "LoopbackProxy.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;  // user + system of the child
    int exitCode = -1;
};

// Runs a program with its output thrown away; measures it with wait4.
Sample RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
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
    s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

Sample Median(std::vector<Sample> samples) {
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.wallMs < b.wallMs; });
    Sample m = samples[samples.size() / 2];
    std::vector<double> cpu;
    for (const auto& s : samples) cpu.push_back(s.cpuMs);
    std::sort(cpu.begin(), cpu.end());
    m.cpuMs = cpu[cpu.size() / 2];
    return m;
}

std::string UserName(int i) { return "user" + std::to_string(i); }
std::string Password(int i) { return "bench-pw-" + std::to_string(i); }

void WriteAccounts(const fs::path& folder, int count, int port) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    platform.executableFolder = folder.string();
    MAccounts::LoadAccounts();
    g_Accounts.clear();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<CAccount>();
        a->Name = "Account " + std::to_string(i);
        a->ServerType = 1;
        a->ServerHost = "127.0.0.1";
        a->ServerPort = port;
        a->Username = UserName(i);
        a->Password = Password(i);
        g_Accounts.push_back(a);
    }
    MAccounts::SaveAccounts();
    g_Accounts.clear();
}

void WriteFetchmailrc(const fs::path& file, int count, int port) {
    std::ofstream out(file);
    out << "set no syslog\n";
    for (int i = 0; i < count; ++i) {
        out << "poll 127.0.0.1 service " << port << " protocol pop3 auth password\n"
            << "  user \"" << UserName(i) << "\" password \"" << Password(i) << "\" sslproto ''\n";
    }
    out.close();
    ::chmod(file.c_str(), 0600);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (TestSupport::DovecotServer::Binary().empty()) {
        std::puts("bench_check: Dovecot is not installed; nothing measured");
        return 0;
    }
    TestSupport::TempDir serverDir;
    TestSupport::DovecotServer server(serverDir.Path());
    constexpr int Accounts = 50;
    for (int i = 0; i < Accounts; ++i) server.AddUser(UserName(i), Password(i), i % 7);
    std::string why;
    if (!server.Start(&why)) {
        std::printf("bench_check: Dovecot did not start: %s\n", why.c_str());
        return 1;
    }

    TestSupport::TempDir work;
    const std::string check = OMBREL_CHECK_PATH;
    const std::string fetchmailHome = "FETCHMAILHOME=" + work.Path().string();
    const bool haveFetchmail = RunMeasured({"fetchmail", "--version"}).exitCode != 127;

    std::printf(
        "One check run against a local Dovecot, median of %d runs (ombrel-check build: %s)\n",
        repeats, OMBREL_BUILD_TYPE);
    std::printf("%-10s %-16s %10s %10s %6s\n", "accounts", "program", "wall ms", "cpu ms", "exit");
    for (const int count : {1, Accounts}) {
        const fs::path dir = work.Path() / ("accounts-" + std::to_string(count));
        fs::create_directories(dir);
        WriteAccounts(dir, count, server.Port());
        const fs::path rc = work.Path() / ("fetchmailrc-" + std::to_string(count));
        WriteFetchmailrc(rc, count, server.Port());

        std::vector<Sample> ours, theirs;
        for (int r = 0; r < repeats; ++r) {
            ours.push_back(RunMeasured({check, "--dir", dir.string()}));
            if (haveFetchmail) {
                theirs.push_back(RunMeasured({"fetchmail", "-c", "-f", rc.string(), "--nosyslog"},
                                             {fetchmailHome}));
            }
        }
        const Sample o = Median(ours);
        std::printf("%-10d %-16s %10.1f %10.1f %6d\n", count, "ombrel-check", o.wallMs, o.cpuMs,
                    o.exitCode);
        if (haveFetchmail) {
            const Sample t = Median(theirs);
            std::printf("%-10d %-16s %10.1f %10.1f %6d\n", count, "fetchmail -c", t.wallMs, t.cpuMs,
                        t.exitCode);
        }
    }

    // Round trips: every piece is held 20 ms each way by the relay.
    constexpr int DelayMs = 20;
    std::printf("\nOne account through a relay that holds each piece %d ms each way\n", DelayMs);
    std::printf("%-16s %16s %16s %10s\n", "program", "client pieces", "server pieces", "wall ms");
    {
        TestSupport::LoopbackProxy proxy(server.Port(), DelayMs);
        const fs::path dir = work.Path() / "accounts-proxy";
        fs::create_directories(dir);
        WriteAccounts(dir, 1, proxy.Port());
        const Sample s = RunMeasured({check, "--dir", dir.string()});
        std::printf("%-16s %16d %16d %10.1f\n", "ombrel-check", proxy.ClientPieces(),
                    proxy.ServerPieces(), s.wallMs);
    }
    if (haveFetchmail) {
        TestSupport::LoopbackProxy proxy(server.Port(), DelayMs);
        const fs::path rc = work.Path() / "fetchmailrc-proxy";
        WriteFetchmailrc(rc, 1, proxy.Port());
        const Sample s =
            RunMeasured({"fetchmail", "-c", "-f", rc.string(), "--nosyslog"}, {fetchmailHome});
        std::printf("%-16s %16d %16d %10.1f\n", "fetchmail -c", proxy.ClientPieces(),
                    proxy.ServerPieces(), s.wallMs);
    }
    return 0;
}
