// The secured check beside the clear one: ombrel-check and `fetchmail -c` on
// the same Dovecot (certificate of a test CA made now), one account over the
// clear, over TLS from the first byte and over STLS, on the plain loopback and
// through a relay holding every piece 25 ms each way. Then many TLS accounts,
// to show that the trust store is read once per process, and the same with
// both SSL_CERT_FILE and SSL_CERT_DIR set. Each pair runs in
// turn in the same process, so both see the same machine. Asserts nothing.
//
//   cmake --build <build> --target bench_check_tls && <build>/bench/bench_check_tls [repeats]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

const char* ModeName(SecurityMode mode) {
    return mode == SecurityMode::Tls ? "tls" : mode == SecurityMode::StartTls ? "stls" : "clear";
}

void WriteAccounts(const fs::path& folder, int count, int port, SecurityMode mode,
                   const std::string& pin) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    platform.executableFolder = folder.string();
    MAccounts::LoadAccounts();
    g_Accounts.clear();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_shared<CAccount>();
        a->Name = "Account " + std::to_string(i);
        a->ServerType = ServerKind::POP3;
        a->ServerHost = "127.0.0.1";
        a->ServerPort = port;
        a->Security = mode;
        a->CertificateSHA256 = pin;
        a->Username = "user" + std::to_string(i);
        a->Password = "bench-pw-" + std::to_string(i);
        g_Accounts.push_back(a);
    }
    MAccounts::SaveAccounts();
    g_Accounts.clear();
}

// `ca` empty: the trust store is what the environment names.
void WriteFetchmailrc(const fs::path& file, int count, int port, SecurityMode mode,
                      const std::string& ca) {
    std::ofstream out(file);
    out << "set no syslog\n";
    for (int i = 0; i < count; ++i) {
        out << "poll 127.0.0.1 service " << port << " protocol pop3 auth password\n"
            << "  user \"user" << i << "\" password \"bench-pw-" << i << "\"";
        if (mode == SecurityMode::None) {
            out << " sslproto ''\n";
        } else {
            // Without "ssl", sslproto asks for (and requires) STLS.
            // fetchmail matches the name against the common name only.
            out << (mode == SecurityMode::Tls ? " ssl" : "")
                << " sslproto 'tls1.2+' sslcertck sslcommonname localhost"
                << (ca.empty() ? std::string() : " sslcertfile " + ca) << "\n";
        }
    }
    out.close();
    ::chmod(file.c_str(), 0600);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (TestSupport::DovecotServer::Binary().empty() ||
        TestSupport::TestCertificates::Binary().empty()) {
        std::puts("bench_check_tls: Dovecot or openssl is not installed; nothing measured");
        return 0;
    }
    TestSupport::TempDir work;
    TestSupport::TestCertificates certs(work.Path() / "certs");
    std::string why;
    if (!certs.Create(&why)) {
        std::printf("bench_check_tls: %s\n", why.c_str());
        return 1;
    }
    constexpr int kMany = 10;
    TestSupport::TempDir serverDir;
    TestSupport::DovecotServer server(serverDir.Path());
    for (int i = 0; i < kMany; ++i)
        server.AddUser("user" + std::to_string(i), "bench-pw-" + std::to_string(i), 3);
    server.EnableTls(certs.ServerCert(), certs.ServerKey());
    if (!server.Start(&why)) {
        std::printf("bench_check_tls: Dovecot did not start: %s\n", why.c_str());
        return 1;
    }
    const bool haveFetchmail = RunMeasured({"fetchmail", "--version"}, {}).exitCode != 127;
    const std::vector<std::string> env = {"SSL_CERT_FILE=" + certs.CaFile(),
                                          "FETCHMAILHOME=" + work.Path().string()};
    // The usual set-up: no certificates named in the environment, so the
    // system's store is left to OpenSSL; the test CA is not in it, so these
    // accounts trust the server's certificate by its fingerprint.
    const std::vector<std::string> systemEnv = {"SSL_CERT_FILE=", "SSL_CERT_DIR=",
                                                "FETCHMAILHOME=" + work.Path().string()};
    // Both variables set, as on many machines and containers: the test CA's
    // file, and the system's folder of hashed links.
    const std::vector<std::string> bothEnv = {"SSL_CERT_FILE=" + certs.CaFile(),
                                              "SSL_CERT_DIR=/etc/ssl/certs",
                                              "FETCHMAILHOME=" + work.Path().string()};
    const std::string pin = TestSupport::TestCertificates::Sha256(certs.ServerCert());

    std::printf(
        "Secured POP3: ombrel-check (%s build) against fetchmail -c, one Dovecot, %d runs\n"
        "of each in turn. %d ms: through a relay holding each piece %d ms each way.\n"
        "Times min/median/max in ms; RSS the largest, MiB.\n\n",
        OMBREL_BUILD_TYPE, repeats, 2 * kDelayMs, kDelayMs);
    std::printf("%8s %9s %6s | %-18s %-7s %-5s | %-18s %-7s %-5s | %-6s | %s\n", "accounts",
                "mode", "link", "ombrel-check wall", "cpu", "RSS", "fetchmail -c wall", "cpu",
                "RSS", "cpu x", "exit om./fe.");

    struct Case {
        int accounts;
        SecurityMode mode;
        int delay;
        bool pinned = false;  // system store left to OpenSSL, the certificate pinned
        bool both = false;    // SSL_CERT_FILE and SSL_CERT_DIR set
    };
    std::vector<Case> cases;
    for (const int delay : {0, kDelayMs})
        for (const SecurityMode mode :
             {SecurityMode::None, SecurityMode::Tls, SecurityMode::StartTls})
            cases.push_back({1, mode, delay});
    for (const int delay : {0, kDelayMs})
        for (const SecurityMode mode : {SecurityMode::Tls, SecurityMode::StartTls})
            cases.push_back({1, mode, delay, true});
    cases.push_back({kMany, SecurityMode::Tls, 0});
    cases.push_back({kMany, SecurityMode::Tls, 0, true});
    for (const SecurityMode mode : {SecurityMode::Tls, SecurityMode::StartTls})
        cases.push_back({1, mode, 0, false, true});
    cases.push_back({kMany, SecurityMode::Tls, 0, false, true});

    for (const Case& c : cases) {
        const int target = c.mode == SecurityMode::Tls ? server.TlsPort() : server.Port();
        std::unique_ptr<TestSupport::LoopbackProxy> relay;
        if (c.delay > 0) relay = std::make_unique<TestSupport::LoopbackProxy>(target, c.delay);
        const int port = relay ? relay->Port() : target;
        const std::string tag = std::to_string(c.accounts) + ModeName(c.mode) +
                                std::to_string(c.delay) + (c.pinned ? "p" : "") +
                                (c.both ? "b" : "");
        const fs::path dir = work.Path() / ("accounts-" + tag);
        fs::create_directories(dir);
        WriteAccounts(dir, c.accounts, port, c.mode, c.pinned ? pin : std::string());
        const fs::path rc = work.Path() / ("fetchmailrc-" + tag);
        WriteFetchmailrc(rc, c.accounts, port, c.mode, c.both ? std::string() : certs.CaFile());
        const std::vector<std::string>& caseEnv = c.pinned ? systemEnv : c.both ? bothEnv : env;

        std::vector<Sample> ours, theirs;
        for (int r = 0; r < repeats; ++r) {
            ours.push_back(
                RunMeasured({OMBREL_CHECK_PATH, "--dir", dir.string()}, caseEnv));
            if (haveFetchmail) {
                // A lock file of its own: another fetchmail on the machine must
                // not make this one refuse to run.
                theirs.push_back(RunMeasured({"fetchmail", "-c", "-f", rc.string(), "--nosyslog",
                                              "--pidfile", (work.Path() / "fetchmail.pid").string()},
                                             c.both ? bothEnv : env));
            }
        }
        char link[16];
        std::snprintf(link, sizeof link, c.delay == 0 ? "plain" : "%d ms", 2 * c.delay);
        const std::string mode =
            std::string(ModeName(c.mode)) + (c.pinned ? "+pin" : "") + (c.both ? "+env" : "");
        std::printf("%8d %9s %6s | %-18s %-7.1f %-5.1f | ", c.accounts, mode.c_str(), link,
                    Format(Of(ours, &Sample::wallMs)).c_str(), Of(ours, &Sample::cpuMs).median,
                    Of(ours, &Sample::rssMiB).max);
        if (haveFetchmail) {
            const double theirCpu = Of(theirs, &Sample::cpuMs).median;
            std::printf("%-18s %-7.1f %-5.1f | %-6.2f | %d/%d\n",
                        Format(Of(theirs, &Sample::wallMs)).c_str(), theirCpu,
                        Of(theirs, &Sample::rssMiB).max,
                        theirCpu > 0 ? Of(ours, &Sample::cpuMs).median / theirCpu : 0.0,
                        ours.front().exitCode, theirs.front().exitCode);
        } else {
            std::printf("%-18s %-7s %-5s | %-6s | %d/-\n", "-", "-", "-", "-",
                        ours.front().exitCode);
        }
        std::fflush(stdout);
    }
    std::puts(
        "\ncpu x: ombrel-check's median CPU over fetchmail -c's (the goal for +env, both\n"
        "SSL_CERT_FILE and SSL_CERT_DIR set: at most 2.0).\n"
        "exit: ombrel-check 0 = every account checked; fetchmail -c 0 = mail waiting.");
    return 0;
}
