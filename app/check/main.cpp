// ombrel-check: checks every account once, prints one line per account (or
// JSON), for terminals and status bars. Reads the accounts file, never writes
// it, and never prints a password.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/check/CheckPlatform.h"
#include "app/check/CheckRunner.h"
#include "app/check/CheckWatch.h"
#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "mailcheck/MMailCheck.h"
#include "platform/core/OAuthClient.h"
#include "platform/core/QtSocketControl.h"

namespace {

constexpr int ExitAllChecked = 0;
constexpr int ExitSomeFailed = 1;
// Also the status for an unknown sign-in name, an account that does not sign in with a provider,
// and a watch whose pipe cannot be made.
constexpr int ExitUsage = 2;
// As long as a check may take: the keyring may be showing its unlock prompt.
constexpr int KeyringWaitMs = CheckStallSeconds * 1000;

// The caller picks the stream: --help writes to stdout and ends with 0, while a refused argument
// writes to stderr, so that a program reading stdout gets no usage text as data.
void PrintUsage(std::FILE* to) {
    std::fputs(
        "Usage: ombrel-check [--json | --waybar] [--dir DIR] [--jobs N]\n"
        "                    [--watch [--interval SECONDS]]\n"
        "       ombrel-check --sign-in NAME [--dir DIR]\n"
        "Checks every Ombrel account once and prints its message count.\n"
        "\n"
        "  --json      print one JSON array instead of one line per account\n"
        "  --waybar    print one JSON object for a status bar (text: the total,\n"
        "              tooltip: one line per account, class: mail, none or error)\n"
        "              and exit 0 also when a check failed\n"
        "  --dir DIR   read accounts.ini from DIR instead of the program's data folder\n"
        "  --jobs N    check up to N accounts at once (1 to 64, default 16; never more\n"
        "              than 2 on one server); the output stays in list order\n"
        "  --sign-in NAME  sign the account NAME in with its mail provider: opens the\n"
        "              provider's page in the browser ($BROWSER, else xdg-open), prints\n"
        "              its address on stderr, waits up to 5 minutes and stores the\n"
        "              tokens; exit 0 when signed in, 1 when the sign-in failed\n"
        "  --watch     keep running and print again whenever a count or an error\n"
        "              changes (text: the lines and one empty line; JSON and waybar:\n"
        "              one line each); IMAP accounts whose server offers IDLE are\n"
        "              pushed, the others checked every interval; ends on SIGTERM\n"
        "              or SIGINT with status 0\n"
        "  --interval SECONDS\n"
        "              with --watch: how often the accounts that are not pushed are\n"
        "              checked (10 to 86400, default 300)\n"
        "  --help      show this text\n"
        "  --version   show the version\n"
        "\n"
        "Exit status: 0 when every account was checked, 1 when any check failed,\n"
        "2 for bad usage or a folder or accounts file that cannot be read (with\n"
        "--waybar 0 but for bad usage; the class says what went wrong).\n",
        to);
}

// A --jobs value: a whole number from 1 to MaxJobs, nothing else.
bool ParseJobs(const std::string& text, int& jobs) {
    // Digits alone rule out signs, spaces and trailing text, and three of them at most keep
    // std::stoi from overflowing. Leading zeros pass: "008" gives 8.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(text);
    if (value < 1 || value > CheckRunner::MaxJobs) return false;
    // Written only once the value has passed, so a refused one leaves the caller's default in
    // place.
    jobs = value;
    return true;
}

// A folder or accounts file that cannot be read: bad usage for a terminal; for a
// status bar an error it shows (and keeps the module for), with the reason.
int CannotRead(bool waybar, const std::string& message) {
    if (!waybar) {
        std::fprintf(stderr, "ombrel-check: %s\n", message.c_str());
        return ExitUsage;
    }
    // The message travels as the error of one made-up outcome, so the bar gets the same kind of
    // object as from a real check, and the status is 0.
    CheckRunner::Outcome outcome;
    outcome.name = "ombrel-check";
    outcome.kind = CheckRunner::Outcome::Error;
    outcome.error = message;
    const std::string out = CheckRunner::FormatWaybar({outcome});
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ExitAllChecked;
}

// The folder of the accounts file, where the token store lives beside it.
std::string AccountsFolder() { return MFileSystem::GetPath(g_AccountStore.Filename()); }

// --sign-in: the one time this program opens a browser.
int SignIn(QCoreApplication& app, const std::string& name) {
    const auto account = MAccounts::FindAccount(name, false);
    if (!account) {
        std::fprintf(stderr, "ombrel-check: there is no account named \"%s\"\n", name.c_str());
        return ExitUsage;
    }
    if (account->Authentication != SignInMethod::OAuth2) {
        std::fprintf(stderr,
                     "ombrel-check: the account \"%s\" does not sign in with a provider (its "
                     "sign-in is the password)\n",
                     name.c_str());
        return ExitUsage;
    }
    OAuthClient::SignIn signIn(*account, AccountsFolder());
    // Failure until proven otherwise: only a result with code 0 changes it, so a loop that ends in
    // some other way reports 1.
    int status = ExitSomeFailed;
    // Both callbacks run while app.exec() below is on the stack, so the references to name, status
    // and app stay valid for them.
    signIn.Start(
        [](const std::string& address) {
            // The address goes to stderr, which leaves stdout with nothing but the final "signed
            // in" line.
            std::fprintf(stderr,
                         "ombrel-check: sign in with the provider in the browser; if none opened, "
                         "open this address:\n%s\n",
                         address.c_str());
            std::fflush(stderr);
        },
        [&](const OAuthClient::Result& result) {
            if (result.code == 0) {
                std::printf("%s: signed in\n", name.c_str());
                status = ExitAllChecked;
            } else {
                std::fprintf(stderr, "ombrel-check: %s\n",
                             MMailCheck::ReportText(result.error).c_str());
            }
            // Success and failure both end the loop here; without this call app.exec() would not
            // return and the status would never reach the caller.
            app.quit();
        });
    app.exec();
    return status;
}

constexpr const char* IntervalRefused =
    "ombrel-check: --interval needs --watch and a value from 10 to 86400\n";

// SIGTERM and SIGINT end a watch: the handler only wakes the event loop.
int g_signalPipe[2] = {-1, -1};
// The type that C++ lets a signal handler write and the interrupted code read; a plain bool has no
// such guarantee.
volatile std::sig_atomic_t g_stop = 0;

// Does no more than a handler may: it sets a flag and calls write, which is async-signal-safe. The
// flag comes first, so a loop woken by the byte already sees it. The result of write is ignored
// because a full pipe already holds bytes that wake the loop.
void OnStopSignal(int) {
    g_stop = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because the sign-in's event loop and the socket notifier of a watch need an
    // application object.
    QCoreApplication app(argc, argv);

    bool json = false;
    bool waybar = false;
    std::string dir;
    std::string signInName;
    bool signInGiven = false;
    CheckRunner::Limits limits;
    bool watch = false;
    bool intervalGiven = false;
    CheckWatch::Options watchOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--watch") {
            watch = true;
        } else if (arg == "--interval" || arg.rfind("--interval=", 0) == 0) {
            // Both spellings are taken: "--interval=60" carries its value after the 11 characters
            // of "--interval=", while "--interval 60" uses the next argument, and ++i keeps the
            // loop from reading that one as an option.
            const bool attached = arg != "--interval";
            if (!attached && i + 1 >= argc) {
                std::fputs(IntervalRefused, stderr);
                return ExitUsage;
            }
            const std::string value = attached ? arg.substr(11) : std::string(argv[++i]);
            if (!CheckWatch::ParseInterval(value, watchOptions.intervalSeconds)) {
                std::fputs(IntervalRefused, stderr);
                return ExitUsage;
            }
            intervalGiven = true;
        } else if (arg == "--json" || arg == "--waybar") {
            // One test covers both the mixed and the repeated case: a second --json is refused
            // too, since json is already set.
            if (json || waybar) {
                std::fputs("ombrel-check: --json and --waybar are one choice\n", stderr);
                PrintUsage(stderr);
                return ExitUsage;
            }
            (arg == "--json" ? json : waybar) = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg.rfind("--dir=", 0) == 0) {
            dir = arg.substr(6);
        } else if (arg == "--dir") {
            // Reached only when --dir is the last argument; the branch above has taken it when a
            // value follows.
            std::fputs("ombrel-check: --dir needs a folder\n", stderr);
            PrintUsage(stderr);
            return ExitUsage;
        } else if (arg == "--jobs" || arg.rfind("--jobs=", 0) == 0) {
            const bool attached = arg != "--jobs";
            if (!attached && i + 1 >= argc) {
                std::fputs("ombrel-check: --jobs needs a number\n", stderr);
                PrintUsage(stderr);
                return ExitUsage;
            }
            // "--jobs=8" is cut after 7 characters and gives "8"; "--jobs 8" consumes the next
            // argument instead.
            const std::string value = attached ? arg.substr(7) : std::string(argv[++i]);
            if (!ParseJobs(value, limits.jobs)) {
                std::fprintf(stderr,
                             "ombrel-check: --jobs takes a number from 1 to %d, not \"%s\"\n",
                             CheckRunner::MaxJobs, value.c_str());
                return ExitUsage;
            }
        } else if (arg == "--sign-in" || arg.rfind("--sign-in=", 0) == 0) {
            const bool attached = arg != "--sign-in";
            if (!attached && i + 1 >= argc) {
                std::fputs("ombrel-check: --sign-in needs an account name\n", stderr);
                PrintUsage(stderr);
                return ExitUsage;
            }
            signInName = attached ? arg.substr(10) : std::string(argv[++i]);
            // A flag of its own, as an empty name is still a request to sign in and must not turn
            // into a normal check.
            signInGiven = true;
        } else if (arg == "--help" || arg == "-h") {
            // Acts as soon as it is met: arguments after it are not looked at, while a bad one
            // before it has already ended the program.
            PrintUsage(stdout);
            return ExitAllChecked;
        } else if (arg == "--version") {
            std::printf("ombrel-check %d.%d.%d\n", BuildConfig::VersionMajor,
                        BuildConfig::VersionMinor, BuildConfig::VersionRevision);
            return ExitAllChecked;
        } else {
            std::fprintf(stderr, "ombrel-check: unknown argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return ExitUsage;
        }
    }

    // Tested after the loop, so the order of the arguments makes no difference.
    if (signInGiven && (json || waybar || watch)) {
        std::fputs(
            "ombrel-check: --sign-in checks nothing; it takes no --json, --waybar or --watch\n",
            stderr);
        return ExitUsage;
    }
    if (intervalGiven && !watch) {
        std::fputs(IntervalRefused, stderr);
        return ExitUsage;
    }

    CheckPlatform platform;
    // Declared after the platform, so it is destroyed before the platform it was given.
    PlatformGuard guard(platform);

    namespace fs = std::filesystem;
    // Stays true without --dir: the load below then looks in the program's own data folder.
    bool haveFile = true;
    if (!dir.empty()) {
        // The overloads taking an error code report a failure through it instead of throwing, so
        // it ends in CannotRead with a message and not in an uncaught exception.
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            return CannotRead(waybar, "\"" + dir + "\" is not a folder");
        // Opening the listing is the test itself: a folder can exist and still refuse to be read.
        // The iterator is not used further.
        fs::directory_iterator probe(dir, ec);
        if (ec) return CannotRead(waybar, "cannot read the folder \"" + dir + "\"");
        // A folder without accounts.ini has nothing to check.
        haveFile = fs::exists(fs::path(dir) / "accounts.ini", ec);
        if (ec) return CannotRead(waybar, "cannot read the folder \"" + dir + "\"");
        // Made absolute after the checks, so that the load and the platform do not depend on the
        // working directory.
        dir = fs::absolute(dir, ec).string();
        platform.SetExecutableFolder(dir);
    }
    if (haveFile) {
        // Reads only; this program never saves. A folder named here is read
        // whoever's it is: the data-folder rule is for finding one.
        if (dir.empty()) {
            MAccounts::LoadAccounts();
        } else {
            MAccounts::LoadAccounts(dir);
        }
        // These states are tested before options and passwords are read, so a file that was not
        // read is reported with its reason and does not pass for an empty list of accounts.
        if (g_AccountStore.LoadState() == SettingsLoad::Unreadable)
            return CannotRead(waybar, "cannot read \"" + g_AccountStore.Filename() + "\"");
        if (g_AccountStore.LoadState() == SettingsLoad::Untrusted) {
            return CannotRead(waybar, MFileSystem::FolderTrustProblem(
                                          fs::path(g_AccountStore.Filename()).parent_path().string()));
        }
        if (g_AccountStore.LoadState() == SettingsLoad::TooLarge)
            return CannotRead(waybar,
                              g_AccountStore.Filename() + " is larger than 16 MB and was not read");
        // Read, never written: PasswordStorage says where a sign-in stores its tokens.
        if (dir.empty()) {
            MSettings::LoadOptions();
        } else {
            MSettings::LoadOptions(dir);
        }
        // Passwords kept in the desktop keyring are read (never written); one
        // it cannot give fails that account's check with the reason.
        // An item under the account's name alone is read but left as it is.
        MPasswords::ReadKeyringPasswords(false, false);
        MPasswords::Finish(KeyringWaitMs);
    }

    if (signInGiven) {
        // Without a file nothing was loaded, so the answer is the same as for a name that is not
        // in the list.
        if (!haveFile) {
            std::fprintf(stderr, "ombrel-check: there is no account named \"%s\"\n",
                         signInName.c_str());
            return ExitUsage;
        }
        return SignIn(app, signInName);
    }

    const std::vector accounts(g_Accounts);  // held for their checks
    const std::string folder = AccountsFolder();
    // Makes a new token source for each call. It holds the folder by reference, so folder has to
    // outlive each use of this factory; both live until main returns.
    const CheckRunner::TokenSourceFactory tokens =
        [&folder](const CAccount& account) -> std::shared_ptr<AccessTokenProvider> {
        return std::make_shared<OAuthClient::TokenSource>(account, folder);
    };

    const auto makeSocket = [] { return std::make_unique<QtSocketControl>(); };
    if (watch) {
        // Made before the handlers are installed, because they write to it. O_NONBLOCK lets the
        // reading loop below end on an empty pipe and keeps the handler from blocking on a full
        // one; O_CLOEXEC keeps both ends out of programs started from here.
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("ombrel-check: pipe");
            return ExitUsage;
        }
        // Makes a signal's byte an event of the loop. The watch may sleep up to 30 minutes with
        // nothing due and asks for the stop flag only when it wakes, so the flag alone could go
        // unnoticed that long.
        QSocketNotifier wake(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&wake, &QSocketNotifier::activated, [] {
            char bytes[16];
            // Empties the pipe, several signals' bytes included: the notifier would keep firing
            // while one is left. The read that finds nothing returns -1 and ends the loop.
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
        });
        // The braces zero sa_flags, so SA_RESTART is off, and the empty mask blocks no further
        // signals while the handler runs.
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        // The argument loop lets at most one of the two be set, so the order of these tests
        // decides nothing.
        watchOptions.format = waybar ? CheckWatch::Format::Waybar
                              : json ? CheckWatch::Format::Json
                                     : CheckWatch::Format::Text;
        watchOptions.limits = limits;
        watchOptions.tokens = tokens;
        CheckWatch::Watch(
            accounts, makeSocket, watchOptions, [] { return g_stop != 0; },
            [](const std::string& text) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                // When stdout is a pipe it is buffered in blocks, so without the flush a status
                // bar would see a change only after many more prints.
                std::fflush(stdout);
            });
        // Failed checks show in the printed outcomes, not in the status: a watch that was told to
        // stop has done its work.
        return ExitAllChecked;
    }
    // The empty argument stands where the watch passes its stop test: a single run has none.
    const std::vector<CheckRunner::Outcome> outcomes =
        CheckRunner::CheckAccounts(accounts, makeSocket, limits, {}, tokens);
    // Timeouts count as failures like errors do. For an empty list all_of is true, so a run
    // without accounts ends with 0.
    const bool allChecked = std::all_of(
        outcomes.begin(), outcomes.end(),
        [](const CheckRunner::Outcome& o) { return o.kind == CheckRunner::Outcome::Success; });

    const std::string out = waybar ? CheckRunner::FormatWaybar(outcomes)
                            : json ? CheckRunner::FormatJson(outcomes)
                                   : CheckRunner::FormatText(outcomes);
    // Nothing to count is said, not left blank: on the output as text; beside
    // the (empty) list for a program reading JSON. The bar's tooltip says it too.
    if (outcomes.empty() && !waybar) {
        const std::string none = "No accounts\n";
        // With --json the note goes to stderr, so that stdout still holds nothing but the JSON.
        std::fwrite(none.data(), 1, none.size(), json ? stderr : stdout);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // A status bar hides a module whose command fails: the class tells instead.
    if (waybar) return ExitAllChecked;
    return allChecked ? ExitAllChecked : ExitSomeFailed;
}
