#include "app/check/CheckRunner.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "BuildConfig.h"
#include "app/check/CheckScheduler.h"
#include "core/AccountSecurity.h"
#include "core/AsciiCase.h"
#include "core/MPasswords.h"
#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/CheckRun.h"

namespace CheckRunner {

std::string SecurityName(const CAccount& account) {
    // The web login's fixed endpoint is plain whatever the account says.
    if (account.ServerType == ServerKind::Hotmail) return "none";
    switch (account.Security) {
        case SecurityMode::None:
            return "none";
        case SecurityMode::Tls:
            return "tls";
        case SecurityMode::StartTls:
            return "stls";
        default:
            return std::string();
    }
}

namespace {

// One running check of one account: started on construction, then polled
// after events were processed until it has ended.
class AccountRun final {
public:
    AccountRun(const CAccount& account, SocketControl& socket, int timeoutSeconds,
               const TokenSourceFactory& tokens)
        : m_socket(socket), m_run(m_check, timeoutSeconds) {
        m_outcome.name = account.Name;
        m_outcome.security = SecurityName(account);
        m_outcome.authentication = AuthenticationName(account);
        // A password the keyring did not give is no reason to log in without one.
        m_unavailable = MPasswords::UnavailableText(account);
        if (!m_unavailable.empty()) return;
        m_check.AttachSocket(socket);
        m_check.SetLogin(account.Username, account.Password);
        m_check.SetServer(account.ServerType, account.ServerHost, account.ServerPort);
        m_check.SetSecurity(account.Security, account.CertificateSHA256);
        m_check.SetFolder(account.Folder);
        if (account.Authentication == SignInMethod::OAuth2 && tokens) m_tokens = tokens(account);
        m_check.SetAuthentication(account.Authentication, m_tokens);
        m_check.Execute();
    }

    // True once the check has completed or stalled: the same rule as the tray
    // program's.
    bool Ended() {
        if (!m_unavailable.empty()) return true;
        m_state = m_run.Poll(false);
        return m_state != CheckRun::State::Running;
    }

    // After Ended: how it ended. A stalled check is cancelled, which closes its
    // connection before the socket serves another account.
    Outcome Finish() {
        if (!m_unavailable.empty()) {
            m_outcome.kind = Outcome::Error;
            m_outcome.error = m_unavailable;
        } else if (m_check.Complete() && m_check.LastEvent() != MMailCheck::LastEventError) {
            m_outcome.kind = Outcome::Success;
            m_outcome.count = m_check.NewMessages();
        } else if (m_check.Complete()) {
            m_outcome.kind = Outcome::Error;
            m_outcome.error = m_check.ErrorDescription();
            if (m_check.Error() == SocketTlsCertificateRefused)
                m_outcome.certificateSha256 = m_socket.PeerCertificateSha256();
        } else {
            m_outcome.kind = Outcome::Timeout;
            m_outcome.error = "Timeout";
            m_check.Cancel();
        }
        return m_outcome;
    }

private:
    SocketControl& m_socket;
    // Held here too: the front may let go of it inside its own answer.
    std::shared_ptr<AccessTokenProvider> m_tokens;
    CMailCheck m_check;
    CheckRun m_run;
    CheckRun::State m_state = CheckRun::State::Running;
    Outcome m_outcome;
    std::string m_unavailable;  // why the password is not at hand; empty when it is
};

// How long one wait for events may last: the stall rule is looked at this often.
constexpr int kPollMs = 100;

}  // namespace

Outcome CheckAccount(const CAccount& account, SocketControl& socket, int timeoutSeconds,
                     const TokenSourceFactory& tokens) {
    AccountRun run(account, socket, timeoutSeconds, tokens);
    while (!run.Ended()) GetPlatform().ProcessEvents(kPollMs);
    return run.Finish();
}

std::string AuthenticationName(const CAccount& account) {
    if (account.Authentication == SignInMethod::Password) return "password";
    if (account.Authentication == SignInMethod::OAuth2) return "oauth2";
    return {};
}

std::string ServerKey(const CAccount& account) {
    // The web checker always logs in at the one login server, whatever the account says.
    if (account.ServerType == ServerKind::Hotmail)
        return AsciiLower(BuildConfig::HotmailLoginServer) + ":80";
    return AsciiLower(account.ServerHost) + ":" + std::to_string(account.ServerPort);
}

CheckScheduler::Account SchedulerAccount(const CAccount& account) {
    CheckScheduler::Account keys{ServerKey(account), std::string()};
    // A POP3 server locks the mailbox for a session, whatever port it came
    // by: a second check of the login would be turned away with [IN-USE].
    // IMAP has no such lock.
    if (account.ServerType == ServerKind::POP3)
        keys.login = CheckScheduler::Pop3Login(account.ServerHost, account.Username);
    return keys;
}

bool IsInUse(const CAccount& account, const Outcome& outcome) {
    if (account.ServerType != ServerKind::POP3 || outcome.kind != Outcome::Error) return false;
    // RFC 2449's response code; its case is not fixed.
    return AsciiLower(outcome.error.substr(0, 8)) == "[in-use]";
}

std::vector<Outcome> CheckAccounts(const std::vector<std::shared_ptr<CAccount>>& accounts,
                                   const SocketFactory& makeSocket, const Limits& limits,
                                   const std::function<bool()>& stop,
                                   const TokenSourceFactory& tokens) {
    struct Slot {
        std::unique_ptr<SocketControl> socket;
        std::unique_ptr<AccountRun> run;  // null while the slot is free or waits to retry
        std::size_t index = 0;
        bool busy = false;
        bool retried = false;      // the mailbox was in use once already
        std::int64_t retryAt = 0;  // when `retried` and no run: the tick to try again
    };
    const std::size_t jobs = static_cast<std::size_t>(std::max(limits.jobs, 1));
    std::vector<CheckScheduler::Account> keys;
    keys.reserve(accounts.size());
    for (const auto& account : accounts) keys.push_back(SchedulerAccount(*account));
    CheckScheduler scheduler(keys, jobs, limits.perServer);

    std::vector<Outcome> outcomes(accounts.size());
    std::vector<Slot> slots;
    slots.reserve(jobs);
    std::vector<std::size_t> freeSlots;
    Platform& platform = GetPlatform();

    const auto start = [&](Slot& slot) {
        slot.run = std::make_unique<AccountRun>(*accounts[slot.index], *slot.socket,
                                                limits.timeoutSeconds, tokens);
    };
    // Starts what the scheduler lets start, each on a free slot.
    const auto startNext = [&] {
        while (const auto next = scheduler.Next()) {
            if (freeSlots.empty()) {
                slots.push_back(Slot{makeSocket(), nullptr});
                freeSlots.push_back(slots.size() - 1);
            }
            Slot& slot = slots[freeSlots.back()];
            freeSlots.pop_back();
            slot.index = *next;
            slot.busy = true;
            slot.retried = false;
            start(slot);
        }
    };
    // Collects the checks that have ended and restarts those due to try
    // again; true when anything changed.
    const auto collectEnded = [&] {
        bool any = false;
        for (std::size_t n = 0; n < slots.size(); ++n) {
            Slot& slot = slots[n];
            if (!slot.busy) continue;
            if (!slot.run) {
                if (platform.TickCount() < slot.retryAt) continue;
                start(slot);
                any = true;
                continue;
            }
            if (!slot.run->Ended()) continue;
            Outcome outcome = slot.run->Finish();
            slot.run.reset();
            // The connection goes before another check may take its place.
            slot.socket->Close();
            any = true;
            if (!slot.retried && IsInUse(*accounts[slot.index], outcome)) {
                // Another session holds the mailbox: it usually lets go in a
                // moment. The slot, the server and the login stay taken meanwhile.
                slot.retried = true;
                slot.retryAt = platform.TickCount() + std::int64_t{InUseRetrySeconds} * WaitSecondMs();
                continue;
            }
            outcomes[slot.index] = std::move(outcome);
            slot.busy = false;
            freeSlots.push_back(n);
            scheduler.Finished(slot.index);
        }
        return any;
    };

    for (;;) {
        if (stop && stop()) {
            // Released, each check closes its connection.
            for (Slot& slot : slots) slot.run.reset();
            break;
        }
        startNext();
        const bool changed = collectEnded();
        if (scheduler.Done()) break;
        if (!changed) platform.ProcessEvents(kPollMs);
    }
    return outcomes;
}

std::string CountText(int count) {
    if (count == 0) return "No messages";
    if (count == 1) return "1 message";
    return std::to_string(count) + " messages";
}

namespace {

// Decodes one UTF-8 character at `i` and moves past it; a malformed sequence
// gives U+FFFD and moves one byte.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int extra = c >= 0xF0 && c < 0xF8   ? 3
                      : c >= 0xE0 && c < 0xF0 ? 2
                      : c >= 0xC0 && c < 0xE0 ? 1
                                              : 0;
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

std::string Printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(text, i);
        if (IsControl(cp) || cp == 0xFFFD) {
            out += '?';
        } else {
            out.append(text, start, i - start);
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(text, i);
        if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == 0xFFFD) {
            out += "\\uFFFD";
        } else if (IsControl(cp)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text, start, i - start);
        }
    }
    return out + "\"";
}

}  // namespace

std::string FormatText(const std::vector<Outcome>& outcomes) {
    std::string out;
    for (const Outcome& outcome : outcomes) {
        out += Printable(outcome.name) + ": ";
        out += outcome.kind == Outcome::Success ? CountText(outcome.count)
                                                : "ERR: " + Printable(outcome.error);
        out += '\n';
    }
    return out;
}

std::string FormatJson(const std::vector<Outcome>& outcomes) {
    std::string out = "[";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        if (i > 0) out += ",";
        out += "\n  {\"name\": " + JsonString(outcome.name);
        out += ", \"count\": " + (outcome.kind == Outcome::Success ? std::to_string(outcome.count)
                                                                   : std::string("null"));
        out += ", \"error\": " +
               (outcome.kind == Outcome::Success ? std::string("null") : JsonString(outcome.error));
        const char* status = outcome.kind == Outcome::Success ? "success"
                             : outcome.kind == Outcome::Error ? "error"
                                                              : "timeout";
        out += std::string(", \"status\": \"") + status + "\"";
        out += ", \"security\": " +
               (outcome.security.empty() ? std::string("null") : JsonString(outcome.security));
        out += ", \"authentication\": " + (outcome.authentication.empty()
                                               ? std::string("null")
                                               : JsonString(outcome.authentication));
        if (!outcome.certificateSha256.empty())
            out += ", \"certificate_sha256\": " + JsonString(outcome.certificateSha256);
        out += "}";
    }
    out += outcomes.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string FormatWaybar(const std::vector<Outcome>& outcomes) {
    long total = 0;
    bool failed = false;
    for (const Outcome& outcome : outcomes) {
        if (outcome.kind == Outcome::Success) {
            total += outcome.count;
        } else {
            failed = true;
        }
    }
    std::string lines = outcomes.empty() ? std::string("No accounts") : FormatText(outcomes);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    // The bar shows the tooltip as markup: a server's text must not become markup.
    std::string tooltip;
    for (char c : lines) {
        if (c == '&') {
            tooltip += "&amp;";
        } else if (c == '<') {
            tooltip += "&lt;";
        } else if (c == '>') {
            tooltip += "&gt;";
        } else {
            tooltip += c;
        }
    }
    const char* kind = failed ? "error" : total > 0 ? "mail" : "none";
    return "{\"text\": \"" + std::to_string(total) + "\", \"tooltip\": " + JsonString(tooltip) +
           ", \"class\": \"" + kind + "\", \"alt\": \"" + kind + "\"}\n";
}

}  // namespace CheckRunner
