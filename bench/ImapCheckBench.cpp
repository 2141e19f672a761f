// The IMAP check beside `fetchmail -c --protocol IMAP` on the same Dovecot
// (certificate of a test CA made now): one account and 50 accounts, in the
// clear, over TLS from the first byte and over STARTTLS, on the plain loopback
// and through a relay holding every piece 25 ms each way, where the pieces each
// side sends (its round trips) are counted too. Each pair runs in turn in the
// same process, so both see the same machine. Asserts nothing.
//
//   cmake --build <build> --target bench_check_imap && <build>/bench/bench_check_imap [repeats]
#include <sys/stat.h>

#include <algorithm>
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
#include "core/AccountSecurity.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace fs = std::filesystem;
using namespace AccountSecurity;
using namespace BenchRun;

namespace {

constexpr int kDelayMs = 25;  // each way: a 50 ms round trip
// Also the number of users the server gets, so no case may ask for more accounts than this.
constexpr int kMany = 50;

std::string User(int i) { return "user" + std::to_string(i); }
// The passwords contain spaces, as in "bench pw 3", so they go between quotes in the fetchmailrc.
std::string Pass(int i) { return "bench pw " + std::to_string(i); }

// Names a mode for the table and for the case's file names; a mode other than the two TLS ones
// reads as clear.
const char* ModeName(SecurityMode mode) {
    return mode == SecurityMode::Tls        ? "tls"
           : mode == SecurityMode::StartTls ? "starttls"
                                            : "clear";
}

// Writes count IMAP accounts into folder through MAccounts' own save, all on one port and in one
// mode. The platform's folder must be set before LoadAccounts, which binds the store to it.
void WriteAccounts(const fs::path& folder, int count, int port, SecurityMode mode) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    platform.executableFolder = folder.string();
    MAccounts::LoadAccounts();
    g_Accounts.clear();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<CAccount>();
        a->Name = "Account " + std::to_string(i);
        a->ServerType = ServerKind::IMAP;
        a->ServerHost = "127.0.0.1";
        a->ServerPort = port;
        a->Security = mode;
        a->Username = User(i);
        a->Password = Pass(i);
        g_Accounts.push_back(a);
    }
    MAccounts::SaveAccounts();
    g_Accounts.clear();
}

// Gives fetchmail the same accounts, port and mode as WriteAccounts. In the TLS modes the
// certificate is checked against the test CA, and for the name localhost instead of the polled
// 127.0.0.1.
void WriteFetchmailrc(const fs::path& file, int count, int port, SecurityMode mode,
                      const std::string& ca) {
    std::ofstream out(file);
    out << "set no syslog\n";
    for (int i = 0; i < count; ++i) {
        const std::string pass = Pass(i);
        out << "poll 127.0.0.1 service " << port << " protocol imap auth password\n"
            << "  user \"" << User(i) << "\" password \"" << pass << "\"";
        // An empty sslproto holds fetchmail to the clear connection; otherwise it might move to
        // TLS when the server offers STARTTLS.
        if (mode == SecurityMode::None) {
            out << " sslproto ''\n";
        } else {
            // Without "ssl", sslproto asks for (and requires) STARTTLS.
            out << (mode == SecurityMode::Tls ? " ssl" : "")
                << " sslproto 'tls1.2+' sslcertck sslcommonname localhost sslcertfile " << ca
                << "\n";
        }
    }
    // The file must be complete and private before fetchmail starts: it rejects a control file
    // others can read.
    out.close();
    ::chmod(file.c_str(), 0600);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (TestSupport::DovecotServer::Binary().empty() ||
        TestSupport::TestCertificates::Binary().empty()) {
        std::puts("bench_check_imap: Dovecot or openssl is not installed; nothing measured");
        return 0;
    }
    // A missing fetchmail (127 from the child) does not end the benchmark: ombrel-check is then
    // measured alone and the other columns show dashes.
    const bool haveFetchmail = RunMeasured({"fetchmail", "--version"}).exitCode != 127;
    TestSupport::TempDir work;
    TestSupport::TestCertificates certs(work.Path() / "certs");
    std::string why;
    if (!certs.Create(&why)) {
        std::printf("bench_check_imap: %s\n", why.c_str());
        return 1;
    }
    TestSupport::TempDir serverDir;
    TestSupport::DovecotServer server(serverDir.Path());
    // Users 0 to 49 serve all the cases; a case with one account uses user0 alone.
    for (int i = 0; i < kMany; ++i) {
        server.AddUser(User(i), Pass(i), 0);
        server.AddFolder(User(i), "INBOX", i % 5, i % 3);
    }
    server.EnableTls(certs.ServerCert(), certs.ServerKey());
    if (!server.Start(&why)) {
        std::printf("bench_check_imap: Dovecot did not start: %s\n", why.c_str());
        return 1;
    }
    // The test CA was made for this run and is in no system store; OpenSSL takes its default
    // trusted CAs from the file SSL_CERT_FILE names.
    const std::vector<std::string> env = {"SSL_CERT_FILE=" + certs.CaFile(),
                                          "FETCHMAILHOME=" + work.Path().string()};

    std::printf(
        "IMAP: ombrel-check (%s build, default --jobs) against fetchmail -c --protocol IMAP,\n"
        "one Dovecot, %d runs of each in turn (%d for %d accounts through the relay).\n"
        "%d ms: through a relay holding each piece %d ms each way; pieces/acct: what each\n"
        "side sent through it per account in one more run (about its round trips).\n"
        "Times min/median/max in ms; cpu the median; RSS the largest, MiB.\n\n",
        OMBREL_BUILD_TYPE, repeats, std::min(repeats, 3), kMany, 2 * kDelayMs, kDelayMs);
    std::printf("%8s %8s %6s | %-18s %-6s %-5s %-6s | %-20s %-6s %-5s %-6s | %s\n", "accounts",
                "mode", "link", "ombrel-check wall", "cpu", "RSS", "pieces", "fetchmail -c wall",
                "cpu", "RSS", "pieces", "exit om./fe.");

    struct Case {
        int accounts;
        SecurityMode mode;
        int delay;
    };
    std::vector<Case> cases;
    // Six cases with one account (three modes on two links), then four with 50, where STARTTLS is
    // left out: ten rows in all.
    for (const int delay : {0, kDelayMs})
        for (const SecurityMode mode :
             {SecurityMode::None, SecurityMode::Tls, SecurityMode::StartTls})
            cases.push_back({1, mode, delay});
    for (const int delay : {0, kDelayMs})
        for (const SecurityMode mode : {SecurityMode::None, SecurityMode::Tls})
            cases.push_back({kMany, mode, delay});

    for (const Case& c : cases) {
        // STARTTLS begins on the clear port and upgrades there, so only TLS from the first byte
        // has a different port.
        const int target = c.mode == SecurityMode::Tls ? server.ImapTlsPort() : server.ImapPort();
        const std::string tag =
            std::to_string(c.accounts) + ModeName(c.mode) + std::to_string(c.delay);
        // The port is written into both files, so every new relay needs a fresh pair; suffix keeps
        // the pairs of one case apart, as in accounts-50tls25-counted.
        auto prepare = [&](int port, const std::string& suffix) {
            const fs::path dir = work.Path() / ("accounts-" + tag + suffix);
            fs::create_directories(dir);
            WriteAccounts(dir, c.accounts, port, c.mode);
            const fs::path rc = work.Path() / ("fetchmailrc-" + tag + suffix);
            WriteFetchmailrc(rc, c.accounts, port, c.mode, certs.CaFile());
            return std::pair{dir, rc};
        };
        auto ours = [&](const fs::path& dir) {
            return RunMeasured({OMBREL_CHECK_PATH, "--dir", dir.string()}, env);
        };
        auto theirs = [&](const fs::path& rc) {
            return RunMeasured({"fetchmail", "-c", "-f", rc.string(), "--nosyslog"}, env);
        };

        std::unique_ptr<TestSupport::LoopbackProxy> relay;
        // The relay has to live until the case's runs are over. On the plain link it stays null
        // and the files name the server's own port.
        if (c.delay > 0) relay = std::make_unique<TestSupport::LoopbackProxy>(target, c.delay);
        const auto [dir, rc] = prepare(relay ? relay->Port() : target, "");
        // Only 50 accounts behind the relay are cut to 3 runs: asking for 5 gives 3 there and 5
        // everywhere else.
        const int runs = c.delay > 0 && c.accounts > 1 ? std::min(repeats, 3) : repeats;
        std::vector<Sample> ourSamples, theirSamples;
        for (int r = 0; r < runs; ++r) {
            ourSamples.push_back(ours(dir));
            if (haveFetchmail) theirSamples.push_back(theirs(rc));
        }
        // One more run of each through a relay of its own, to count its pieces.
        double ourPieces = 0, theirPieces = 0;
        // Counted in a separate run because the relay above has already carried the timed runs of
        // both programs. The times of this run are dropped.
        if (c.delay > 0) {
            TestSupport::LoopbackProxy counted(target, c.delay);
            const auto [cdir, crc] = prepare(counted.Port(), "-counted");
            ours(cdir);
            // Per account: 400 pieces for 50 accounts give 8.0.
            ourPieces = static_cast<double>(counted.ClientPieces()) / c.accounts;
            if (haveFetchmail) {
                // A second relay, so the pieces of ombrel-check are not in fetchmail's count.
                TestSupport::LoopbackProxy countedTheirs(target, c.delay);
                const auto [tdir, trc] = prepare(countedTheirs.Port(), "-counted-theirs");
                theirs(trc);
                theirPieces = static_cast<double>(countedTheirs.ClientPieces()) / c.accounts;
            }
        }
        char link[16];
        std::snprintf(link, sizeof link, c.delay == 0 ? "plain" : "%d ms", 2 * c.delay);
        // Dashes stay where nothing was counted: on the plain link, and for fetchmail when it is
        // absent.
        char pieces[2][16] = {"-", "-"};
        if (c.delay > 0) {
            std::snprintf(pieces[0], sizeof pieces[0], "%.1f", ourPieces);
            if (haveFetchmail) std::snprintf(pieces[1], sizeof pieces[1], "%.1f", theirPieces);
        }
        std::printf("%8d %8s %6s | %-18s %-6.1f %-5.1f %-6s | ", c.accounts, ModeName(c.mode), link,
                    Format(Of(ourSamples, &Sample::wallMs)).c_str(),
                    Of(ourSamples, &Sample::cpuMs).median, Of(ourSamples, &Sample::rssMiB).max,
                    pieces[0]);
        // Without fetchmail theirSamples is empty, and a spread or front() of it would be
        // undefined, hence the branch with dashes. The exit column shows the first run's code.
        if (haveFetchmail) {
            std::printf("%-20s %-6.1f %-5.1f %-6s | %d/%d\n",
                        Format(Of(theirSamples, &Sample::wallMs)).c_str(),
                        Of(theirSamples, &Sample::cpuMs).median,
                        Of(theirSamples, &Sample::rssMiB).max, pieces[1],
                        ourSamples.front().exitCode, theirSamples.front().exitCode);
        } else {
            std::printf("%-20s %-6s %-5s %-6s | %d/-\n", "-", "-", "-", "-",
                        ourSamples.front().exitCode);
        }
        std::fflush(stdout);
    }
    std::puts(
        "\nexit: ombrel-check 0 = every account checked; fetchmail -c 0 = mail waiting,\n"
        "1 = none.");
    return 0;
}
