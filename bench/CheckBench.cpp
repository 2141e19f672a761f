// ombrel-check beside `fetchmail -c` on the same mailboxes of a local Dovecot,
// for a few account counts, on the plain loopback and through relays that hold
// every piece 25 ms each way (a 50 ms round trip). Each pair runs in turn in
// the same process, so both see the same machine. Prints one table; asserts
// nothing.
//
//   cmake --build <build> --target bench_check && <build>/bench/bench_check [repeats]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRun.h"
#include "DovecotServer.h"
#include "LoopbackProxy.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace BenchRun;

namespace {

constexpr int kDelayMs = 25;     // each way: a 50 ms round trip
constexpr int kMaxServers = 10;  // delayed accounts are spread over this many relays
constexpr int kCounts[] = {1, 10, 50, 200};

// The runs of one program in one setting. At least one run must be added before the spreads or
// Exit are asked for, as they read the first element.
struct Series {
    std::vector<Sample> samples;
    Spread Wall() const { return Of(&Sample::wallMs); }
    Spread Cpu() const { return Of(&Sample::cpuMs); }
    Spread Rss() const { return Of(&Sample::rssMiB); }
    // The exit code, or -1 when the runs did not agree.
    int Exit() const {
        // Codes 0, 0, 1 give -1, as does a run ended by a signal, since RunMeasured reports that
        // as -1.
        for (const Sample& s : samples)
            if (s.exitCode != samples.front().exitCode) return -1;
        return samples.front().exitCode;
    }

private:
    Spread Of(double Sample::*field) const { return BenchRun::Of(samples, field); }
};

// A mailbox's login is derived from its number alone, so the server's users, the accounts file and
// the fetchmailrc agree without passing a list around.
std::string UserName(int i) { return "user" + std::to_string(i); }
std::string Password(int i) { return "bench-pw-" + std::to_string(i); }

// Account i goes to ports[i % ports.size()].
void WriteAccounts(const fs::path& folder, int count, const std::vector<int>& ports) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    platform.executableFolder = folder.string();
    // The folder has to be set by now: loading binds the account store to it, and SaveAccounts
    // below writes there.
    MAccounts::LoadAccounts();
    g_Accounts.clear();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<CAccount>();
        a->Name = "Account " + std::to_string(i);
        a->ServerType = ServerKind::POP3;
        a->ServerHost = "127.0.0.1";
        // With 10 ports, accounts 3, 13 and 23 share ports[3]; with a single port every index is
        // 0.
        a->ServerPort = ports[static_cast<std::size_t>(i) % ports.size()];
        a->Username = UserName(i);
        a->Password = Password(i);
        g_Accounts.push_back(a);
    }
    MAccounts::SaveAccounts();
    // The list is global: left full, it would stay in this process's memory while the programs are
    // measured.
    g_Accounts.clear();
}

// Writes one poll entry per account, with the ports, users and passwords WriteAccounts uses, so
// both programs log in to the same mailboxes by the same route. The empty sslproto keeps fetchmail
// from trying to switch to TLS.
void WriteFetchmailrc(const fs::path& file, int count, const std::vector<int>& ports) {
    std::ofstream out(file);
    out << "set no syslog\n";
    for (int i = 0; i < count; ++i) {
        out << "poll 127.0.0.1 service " << ports[static_cast<std::size_t>(i) % ports.size()]
            << " protocol pop3 auth password\n"
            << "  user \"" << UserName(i) << "\" password \"" << Password(i) << "\" sslproto ''\n";
    }
    // Closing writes out the buffered text before fetchmail reads it; mode 0600 follows because
    // fetchmail refuses a control file open to other users.
    out.close();
    ::chmod(file.c_str(), 0600);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    BenchRun::StartLauncher();  // first, while this process is small
    if (TestSupport::DovecotServer::Binary().empty()) {
        std::puts("bench_check: Dovecot is not installed; nothing measured");
        return 0;
    }
    // RunMeasured's child exits with 127 when the program cannot be started, so this run is only a
    // test for presence; its times are dropped.
    if (RunMeasured({"fetchmail", "--version"}).exitCode == 127) {
        std::puts("bench_check: fetchmail is not installed; nothing to compare with");
        return 0;
    }
    // Must cover the largest entry of kCounts, since every account written below logs in as one of
    // these users.
    constexpr int MaxAccounts = 200;
    TestSupport::TempDir serverDir;
    TestSupport::DovecotServer server(serverDir.Path());
    for (int i = 0; i < MaxAccounts; ++i) server.AddUser(UserName(i), Password(i), i % 7);
    std::string why;
    if (!server.Start(&why)) {
        std::printf("bench_check: Dovecot did not start: %s\n", why.c_str());
        return 1;
    }

    TestSupport::TempDir work;
    const std::string check = OMBREL_CHECK_PATH;
    // Makes fetchmail keep its own files in the temporary folder rather than in the user's home.
    const std::string fetchmailHome = "FETCHMAILHOME=" + work.Path().string();
    // A lock of its own: as root fetchmail would share /var/run's with any other run.
    const std::string pidFile = (work.Path() / "fetchmail.pid").string();

    std::printf(
        "ombrel-check (%s build, default --jobs) against fetchmail -c, one local Dovecot,\n"
        "%d runs of each, in turn. plain: every account on the Dovecot's port; %d ms:\n"
        "through relays holding each piece %d ms each way, the accounts spread over up\n"
        "to %d relays (servers). Times min/median/max; ratio = ombrel-check / fetchmail,\n"
        "medians.\n\n",
        OMBREL_BUILD_TYPE, repeats, 2 * kDelayMs, kDelayMs, kMaxServers);
    std::printf("%8s %6s | %-22s %-22s %6s | %-8s %-8s %6s | %-9s | %s\n", "accounts", "link",
                "ombrel-check wall ms", "fetchmail -c wall ms", "ratio", "cpu ms", "cpu ms",
                "ratio", "RSS MiB", "exit");
    std::printf("%8s %6s | %-22s %-22s %6s | %-8s %-8s %6s | %-9s | %s\n", "", "", "", "", "",
                "ombrel", "fetchm.", "", "om./fe.", "om./fe.");

    for (const int delay : {0, kDelayMs}) {
        for (const int count : kCounts) {
            std::vector<std::unique_ptr<TestSupport::LoopbackProxy>> relays;
            std::vector<int> ports;
            if (delay == 0) {
                ports.push_back(server.Port());
            } else {
                // One relay per account up to the limit: 1 account gets 1, 50 share 10 with 5
                // each, 200 share them with 20 each.
                for (int k = 0; k < std::min(count, kMaxServers); ++k) {
                    relays.push_back(
                        std::make_unique<TestSupport::LoopbackProxy>(server.Port(), delay));
                    ports.push_back(relays.back()->Port());
                }
            }
            // Account count and delay together, such as 50-25, give each setting files of its own.
            const std::string tag = std::to_string(count) + "-" + std::to_string(delay);
            const fs::path dir = work.Path() / ("accounts-" + tag);
            fs::create_directories(dir);
            WriteAccounts(dir, count, ports);
            const fs::path rc = work.Path() / ("fetchmailrc-" + tag);
            WriteFetchmailrc(rc, count, ports);

            Series ours, theirs;
            // Alternating the two programs spreads a passing load on the machine over both instead
            // of charging it to one.
            for (int r = 0; r < repeats; ++r) {
                ours.samples.push_back(RunMeasured({check, "--dir", dir.string()}));
                theirs.samples.push_back(RunMeasured(
                    {"fetchmail", "-c", "-f", rc.string(), "--nosyslog", "--pidfile", pidFile},
                    {fetchmailHome}));
            }
            const Spread ow = ours.Wall(), tw = theirs.Wall(), oc = ours.Cpu(), tc = theirs.Cpu();
            char link[16];
            // The plain format has no conversion, so the extra argument is ignored; a delay of 25
            // prints 50 ms.
            std::snprintf(link, sizeof link, delay == 0 ? "plain" : "%d ms", 2 * delay);
            // A ratio under 1.00 means ombrel-check took less: medians of 300 and 600 ms give
            // 0.50. Memory shows the largest run, not the median.
            std::printf(
                "%8d %6s | %-22s %-22s %6.2f | %-8.1f %-8.1f %6.2f | %4.1f/%-4.1f | %d/%d\n", count,
                link, Format(ow).c_str(), Format(tw).c_str(), ow.median / tw.median, oc.median,
                tc.median, oc.median / tc.median, ours.Rss().max, theirs.Rss().max, ours.Exit(),
                theirs.Exit());
            // Each row comes out as soon as it is measured, even into a pipe or file, where stdout
            // is buffered in blocks.
            std::fflush(stdout);
        }
    }
    // How the checks at once pay off behind the slow link.
    {
        constexpr int Count = 100;
        // At most 3 runs: with --jobs 1 the delays of 100 accounts add up one after another.
        const int runs = std::min(repeats, 3);
        std::vector<std::unique_ptr<TestSupport::LoopbackProxy>> relays;
        std::vector<int> ports;
        for (int k = 0; k < kMaxServers; ++k) {
            relays.push_back(std::make_unique<TestSupport::LoopbackProxy>(server.Port(), kDelayMs));
            ports.push_back(relays.back()->Port());
        }
        const fs::path dir = work.Path() / "accounts-jobs";
        fs::create_directories(dir);
        WriteAccounts(dir, Count, ports);
        std::printf(
            "\n%d accounts behind the %d ms relays (%d servers), ombrel-check alone, %d runs\n",
            Count, 2 * kDelayMs, kMaxServers, runs);
        std::printf("%8s | %-22s | %s\n", "--jobs", "wall ms", "exit");
        // The accounts folder and the relays stay the same for the three values, so --jobs is the
        // only setting that changes between rows.
        for (const int jobs : {1, 8, 16}) {
            Series series;
            for (int r = 0; r < runs; ++r) {
                series.samples.push_back(
                    RunMeasured({check, "--jobs", std::to_string(jobs), "--dir", dir.string()}));
            }
            std::printf("%8d | %-22s | %d\n", jobs, Format(series.Wall()).c_str(), series.Exit());
            std::fflush(stdout);
        }
    }

    std::puts(
        "\nexit: ombrel-check 0 = every account checked; fetchmail -c 1 = no mail (its own\n"
        "code), 0 = mail waiting; -1 = the runs did not agree.");
    return 0;
}
