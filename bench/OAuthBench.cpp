// What signing in with the provider costs a check: ombrel-check with a cached
// access token beside the same check by password, on real Dovecot (one
// checking passwords, one checking bearer tokens with the tests' own
// provider), IMAP and POP3 over TLS, on the plain loopback and through a
// relay holding every piece 25 ms each way, whose count of the pieces the
// client sent is about its round trips. Then checks whose token is about to
// expire, so that each is refreshed first: the provider (its token endpoint
// over TLS) counts the requests. Asserts nothing.
//
//   cmake --build <build> --target bench_oauth && <build>/bench/bench_oauth [repeats]
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRun.h"
#include "DovecotServer.h"
#include "LoopbackProxy.h"
#include "ProviderSimulator.h"
#include "core/AccountKinds.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace fs = std::filesystem;
using namespace BenchRun;
using TestSupport::DovecotServer;
using TestSupport::LoopbackProxy;
using TestSupport::ProviderSimulator;

namespace {

// Serves as the relay's delay and, against 0, as the switch between the two kinds of row. The
// table's link column shows twice this value, so 25 gives "50 ms".
constexpr int kDelayMs = 25;  // each way: a 50 ms round trip
// The provider is built with this id and the token account stores the same one, so the two must
// stay equal.
constexpr const char* kClient = "ombrel-bench-client";
// One name for the provider's user, the mailbox on both Dovecots and the account's Username, so a
// token issued by the provider fits the mailbox that the check opens.
constexpr const char* kUser = "sam";
constexpr const char* kPassword = "bench password";

// Handed around by pointer, where null means an account that signs in by password.
struct Endpoints {
    std::string authorize, token;
};

// One account named after its protocol ("imap", "pop3") in the folder's
// accounts.ini; its tokens (oauth-tokens.ini beside it) stay.
void WriteAccount(const fs::path& folder, ServerKind kind, int port, const Endpoints* signIn) {
    // Neither LoadAccounts nor SaveAccounts takes a path. The folder reaches them through the
    // platform, so the fake one must be in place and pointed at the folder before the first of
    // these calls.
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    platform.executableFolder = folder.string();
    MAccounts::LoadAccounts();
    // On the POP3 pass the folder still holds the "imap" account of the pass before. Emptying the
    // list leaves just the new account to save, so a check measures one account.
    g_Accounts.clear();
    auto a = std::make_shared<CAccount>();
    // The name depends on the protocol alone, not on the port. The --sign-in run and MOAuthTokens
    // use it as their key, so the cached token is still found after the account is rewritten for a
    // relay's port.
    a->Name = kind == ServerKind::IMAP ? "imap" : "pop3";
    a->ServerType = kind;
    a->ServerHost = "127.0.0.1";
    a->ServerPort = port;
    a->Security = SecurityMode::Tls;
    a->Username = kUser;
    if (signIn != nullptr) {
        a->Authentication = SignInMethod::OAuth2;
        a->OAuthAuthorizationUrl = signIn->authorize;
        a->OAuthTokenUrl = signIn->token;
        a->OAuthClientId = kClient;
    } else {
        a->Password = kPassword;
    }
    g_Accounts.push_back(a);
    MAccounts::SaveAccounts();
    // The list is global and shared by successive calls. From here on the account exists in the
    // file, where the separate ombrel-check process reads it.
    g_Accounts.clear();
}

// The pieces come from one additional run that is not among the samples.
struct Measured {
    std::vector<Sample> samples;
    double pieces = 0;  // through the relay; 0 on the plain loopback
};

}  // namespace

int main(int argc, char** argv) {
    StartLauncher();
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1, as is a negative count. At
    // least one run is needed, since samples.front() is read below.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (DovecotServer::Binary().empty() || TestSupport::TestCertificates::Binary().empty()) {
        std::puts("bench_oauth: Dovecot or openssl is not installed; nothing measured");
        return 0;
    }
    TestSupport::TempDir work;
    TestSupport::TestCertificates certs(work.Path() / "certs");
    std::string why;
    if (!certs.Create(&why)) {
        std::printf("bench_oauth: %s\n", why.c_str());
        return 1;
    }
    // The provider and both Dovecots present the same test certificate, so one CA file in the
    // environment covers every TLS connection of a check.
    ProviderSimulator provider(kClient, kUser, certs.ServerCert(), certs.ServerKey());
    if (provider.HttpsUrl("/token").empty()) {
        std::puts("bench_oauth: the provider could not listen over TLS");
        return 1;
    }
    // Declared before the servers, so the folders outlive them: destruction runs in reverse order.
    TestSupport::TempDir passwordDir, tokenDir;
    DovecotServer passwords(passwordDir.Path());
    DovecotServer tokens(tokenDir.Path());
    // Both servers get the same user and mailbox, which leaves the way of signing in as the
    // difference between the two checks.
    for (DovecotServer* server : {&passwords, &tokens}) {
        server->AddUser(kUser, kPassword, 3);
        server->AddFolder(kUser, "INBOX", 1, 3);
        server->EnableTls(certs.ServerCert(), certs.ServerKey());
    }
    tokens.EnableOAuth2(provider.Url("/introspect"));
    if (!passwords.Start(&why) || !tokens.Start(&why)) {
        std::printf("bench_oauth: Dovecot did not start: %s\n", why.c_str());
        return 1;
    }
    const std::vector<std::string> env = {"SSL_CERT_FILE=" + certs.CaFile(),
                                          std::string("BROWSER=") + OMBREL_STAND_IN_BROWSER};
    // The sign-in at the provider's https token address, once per protocol.
    const Endpoints endpoints{provider.Url("/authorize"), provider.HttpsUrl("/token")};
    const fs::path passwordFolder = work.Path() / "password";
    const fs::path tokenFolder = work.Path() / "token";
    fs::create_directories(passwordFolder);
    fs::create_directories(tokenFolder);
    ::chmod(passwordFolder.c_str(), 0700);
    ::chmod(tokenFolder.c_str(), 0700);
    const auto check = [&](const fs::path& folder) {
        return RunMeasured({OMBREL_CHECK_PATH, "--dir", folder.string()}, env);
    };

    std::printf(
        "Sign-in with the provider: ombrel-check (%s build) with a cached access token\n"
        "beside a password check, one account over TLS, %d runs of each in turn; two\n"
        "Dovecots, one checking passwords, one bearer tokens (introspection at the\n"
        "tests' own provider). %d ms: through a relay holding each piece %d ms each way;\n"
        "pieces: what the client sent through it in one more run (about its round trips).\n"
        "Times min/median/max in ms; cpu the median.\n\n",
        OMBREL_BUILD_TYPE, repeats, 2 * kDelayMs, kDelayMs);
    std::printf("%-5s %6s | %-16s %-6s %-6s | %-16s %-6s %-6s | %-10s %s\n", "", "link",
                "password wall", "cpu", "pieces", "token wall", "cpu", "pieces", "extra trips",
                "goal");

    // The break on a failed sign-in leaves just the protocol loop. This flag carries the failure
    // past it to the return below.
    bool signedIn = true;
    for (const ServerKind kind : {ServerKind::IMAP, ServerKind::POP3}) {
        const bool imap = kind == ServerKind::IMAP;
        const int passwordPort = imap ? passwords.ImapTlsPort() : passwords.TlsPort();
        const int tokenPort = imap ? tokens.ImapTlsPort() : tokens.TlsPort();
        // The sign-in looks the account up by name and reads the provider's addresses from it, so
        // the account must be on disk before the process starts.
        WriteAccount(tokenFolder, kind, tokenPort, &endpoints);
        QProcess signIn;
        QProcessEnvironment signInEnv = QProcessEnvironment::systemEnvironment();
        for (const std::string& entry : env) {
            // Splits at the first '=', so a value that contains one stays whole: "BROWSER=/a=b"
            // gives "BROWSER" and "/a=b".
            const std::size_t eq = entry.find('=');
            signInEnv.insert(QString::fromStdString(entry.substr(0, eq)),
                             QString::fromStdString(entry.substr(eq + 1)));
        }
        signIn.setProcessEnvironment(signInEnv);
        signIn.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                     {"--dir", QString::fromStdString(tokenFolder.string()), "--sign-in",
                      imap ? "imap" : "pop3"});
        // False after 60 s or when the program could not be started. The exit code is looked at
        // only once the process has ended.
        if (!signIn.waitForFinished(60000) || signIn.exitCode() != 0) {
            std::printf("bench_oauth: the sign-in failed: %s\n",
                        signIn.readAllStandardError().constData());
            signedIn = false;
            break;
        }
        for (const int delay : {0, kDelayMs}) {
            const auto measure = [&](const fs::path& folder, int port, const Endpoints* e) {
                Measured m;
                std::unique_ptr<LoopbackProxy> relay;
                // The relay lives until measure returns, so it carries all the timed runs. The
                // account is written after it, because its port is known only then.
                if (delay > 0) relay = std::make_unique<LoopbackProxy>(port, delay);
                WriteAccount(folder, kind, relay ? relay->Port() : port, e);
                for (int r = 0; r < repeats; ++r) m.samples.push_back(check(folder));
                if (delay > 0) {
                    // A fresh relay, so its count covers exactly one check, whereas the one above
                    // has carried all the repeats. Its port differs, hence the account is written
                    // once more, and this run is left out of the times.
                    LoopbackProxy counted(port, delay);
                    WriteAccount(folder, kind, counted.Port(), e);
                    check(folder);
                    m.pieces = counted.ClientPieces();
                }
                return m;
            };
            // Taken before both measurements. With a cached token none of the checks should ask
            // for another, the uncounted relay run included, so the difference should be 0.
            const int tokenRequests = provider.TokenRequests();
            const Measured byPassword = measure(passwordFolder, passwordPort, nullptr);
            const Measured byToken = measure(tokenFolder, tokenPort, &endpoints);
            const int requests = provider.TokenRequests() - tokenRequests;
            char link[16], pieces[3][16] = {"-", "-", "-"};
            // The plain text has no placeholder, and printf functions ignore a surplus argument.
            std::snprintf(link, sizeof link, delay == 0 ? "plain" : "%d ms", 2 * delay);
            if (delay > 0) {
                std::snprintf(pieces[0], sizeof pieces[0], "%.0f", byPassword.pieces);
                std::snprintf(pieces[1], sizeof pieces[1], "%.0f", byToken.pieces);
                // The sign is always printed: 9 pieces against 8 give "+1". On the plain link the
                // three cells keep their "-".
                std::snprintf(pieces[2], sizeof pieces[2], "%+.0f",
                              byToken.pieces - byPassword.pieces);
            }
            std::printf("%-5s %6s | %-16s %-6.1f %-6s | %-16s %-6.1f %-6s | %-10s %s\n",
                        imap ? "IMAP" : "POP3", link,
                        Format(Of(byPassword.samples, &Sample::wallMs)).c_str(),
                        Of(byPassword.samples, &Sample::cpuMs).median, pieces[0],
                        Format(Of(byToken.samples, &Sample::wallMs)).c_str(),
                        Of(byToken.samples, &Sample::cpuMs).median, pieces[1], pieces[2],
                        delay > 0 ? "+1 round trip" : "-");
            // The exit codes come from the first run of each kind, and the line appears only when
            // one of them or the request count is not 0.
            if (requests != 0 || byToken.samples.front().exitCode != 0 ||
                byPassword.samples.front().exitCode != 0) {
                std::printf("      (exit password %d, token %d; token requests %d, goal 0)\n",
                            byPassword.samples.front().exitCode, byToken.samples.front().exitCode,
                            requests);
            }
            // Shows each row as soon as it is measured, even when the output goes to a pipe or a
            // file.
            std::fflush(stdout);
        }
    }
    if (!signedIn) return 1;

    // Refreshes: every token issued now expires within the minute's margin,
    // so each check asks the provider first.
    std::puts("");
    // Affects tokens issued from now on. The one already stored keeps its longer life, which is
    // why its expiry is changed separately below.
    provider.SetAccessLifetime(30);
    for (const ServerKind kind : {ServerKind::IMAP, ServerKind::POP3}) {
        const bool imap = kind == ServerKind::IMAP;
        // Back to the server's own port: the account last pointed at a relay that is gone by now.
        WriteAccount(tokenFolder, kind, imap ? tokens.ImapTlsPort() : tokens.TlsPort(),
                     &endpoints);
        // The stored token as if about to expire: refreshed at the next check,
        // and each token from now on lasts less than the margin.
        if (auto stored = MOAuthTokens::Load(tokenFolder.string(), imap ? "imap" : "pop3")) {
            // The first check finds this 0, refreshes and stores a token good for 30 s. That is
            // still under the minute's margin, so the second check refreshes as well, and so on
            // through the repeats.
            stored->accessTokenExpiry = 0;
            MOAuthTokens::Save(tokenFolder.string(), imap ? "imap" : "pop3", *stored);
        }
        std::vector<Sample> samples;
        std::vector<double> requests;
        int failed = 0;
        for (int r = 0; r < repeats; ++r) {
            // Read anew for each check, so that one check asking twice shows up: counts of 1, 1,
            // 1, 1 and 2 print as 1/1/2, where a total would blur it.
            const int before = provider.TokenRequests();
            samples.push_back(check(tokenFolder));
            requests.push_back(provider.TokenRequests() - before);
            if (samples.back().exitCode != 0) ++failed;
        }
        const Spread perCheck = SpreadOf(requests);
        std::printf(
            "%-5s refreshed first: wall %s ms, cpu %.1f ms; token requests per check "
            "%.0f/%.0f/%.0f (goal: exactly 1, over TLS)%s\n",
            imap ? "IMAP" : "POP3", Format(Of(samples, &Sample::wallMs)).c_str(),
            Of(samples, &Sample::cpuMs).median, perCheck.min, perCheck.median, perCheck.max,
            failed > 0 ? " — some checks failed" : "");
    }
    std::puts(
        "\nextra trips: the token check's pieces less the password check's. Goal: a check\n"
        "with a cached token costs at most one round trip more than a password check\n"
        "(nothing may follow AUTHENTICATE or AUTH before its answer), and a refresh adds\n"
        "exactly one request to the provider.");
    return 0;
}
