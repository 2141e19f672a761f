#include "app/check/CheckRunner.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "BuildConfig.h"
#include "core/AccountSecurity.h"
#include "core/MPasswords.h"
#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/CheckRun.h"

namespace CheckRunner {

std::string SecurityName(const CAccount& account) {
    // The web login's fixed endpoint is plain whatever the account says.
    if (account.ServerType == MMailCheck::ServerTypeHotmail) return "none";
    switch (account.Security) {
        case AccountSecurity::SecurityNone:
            return "none";
        case AccountSecurity::SecurityTls:
            return "tls";
        case AccountSecurity::SecuritySTLS:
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
        m_outcome.authentication =
            account.Authentication == MMailCheck::AuthenticationPassword ? "password"
            : account.Authentication == MMailCheck::AuthenticationOAuth  ? "oauth2"
                                                                         : "";
        // A password the keyring did not give is no reason to log in without one.
        m_unavailable = MPasswords::UnavailableText(account);
        if (!m_unavailable.empty()) return;
        m_check.AttachSocket(socket);
        m_check.SetLogin(account.Username, account.Password);
        m_check.SetServer(account.ServerType, account.ServerHost, account.ServerPort);
        m_check.SetSecurity(account.Security, account.CertificateSHA256);
        m_check.SetFolder(account.Folder);
        if (account.Authentication == MMailCheck::AuthenticationOAuth && tokens)
            m_tokens = tokens(account);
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

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

Outcome CheckAccount(const CAccount& account, SocketControl& socket, int timeoutSeconds,
                     const TokenSourceFactory& tokens) {
    AccountRun run(account, socket, timeoutSeconds, tokens);
    while (!run.Ended()) GetPlatform().ProcessEvents(kPollMs);
    return run.Finish();
}

std::string ServerKey(const CAccount& account) {
    // The web checker always logs in at the one login server, whatever the account says.
    if (account.ServerType == MMailCheck::ServerTypeHotmail)
        return Lower(BuildConfig::HotmailLoginServer) + ":80";
    return Lower(account.ServerHost) + ":" + std::to_string(account.ServerPort);
}

std::vector<Outcome> CheckAccounts(const std::vector<std::shared_ptr<CAccount>>& accounts,
                                   const SocketFactory& makeSocket, const Limits& limits,
                                   const TokenSourceFactory& tokens) {
    struct Slot {
        std::unique_ptr<SocketControl> socket;
        std::unique_ptr<AccountRun> run;  // null while the slot is free
        std::size_t index = 0;
        std::string server;
    };
    const std::size_t jobs = static_cast<std::size_t>(std::max(limits.jobs, 1));
    const int perServer = std::max(limits.perServer, 1);

    std::vector<Outcome> outcomes(accounts.size());
    std::vector<std::size_t> waiting(accounts.size());  // in list order
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
    std::vector<Slot> slots;
    std::map<std::string, int> open;  // running checks per server

    // Starts the waiting accounts, first in list order first, that the limits allow.
    const auto startWaiting = [&] {
        for (auto it = waiting.begin(); it != waiting.end();) {
            const CAccount& account = *accounts[*it];
            const std::string server = ServerKey(account);
            if (open[server] >= perServer) {
                ++it;
                continue;
            }
            Slot* slot = nullptr;
            for (Slot& s : slots) {
                if (!s.run) {
                    slot = &s;
                    break;
                }
            }
            if (slot == nullptr) {
                if (slots.size() >= jobs) break;
                slots.push_back(Slot{makeSocket(), nullptr, 0, {}});
                slot = &slots.back();
            }
            ++open[server];
            slot->index = *it;
            slot->server = server;
            slot->run =
                std::make_unique<AccountRun>(account, *slot->socket, limits.timeoutSeconds, tokens);
            it = waiting.erase(it);
        }
    };
    // Collects the checks that have ended; true when one did.
    const auto collectEnded = [&] {
        bool any = false;
        for (Slot& slot : slots) {
            if (!slot.run || !slot.run->Ended()) continue;
            outcomes[slot.index] = slot.run->Finish();
            slot.run.reset();
            // The connection goes before another check may take its place.
            slot.socket->Close();
            --open[slot.server];
            any = true;
        }
        return any;
    };

    slots.reserve(jobs);
    for (;;) {
        startWaiting();
        const bool ended = collectEnded();
        const bool running =
            std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.run != nullptr; });
        if (!running && waiting.empty()) break;
        if (!ended) GetPlatform().ProcessEvents(kPollMs);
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
    for (const Outcome& o : outcomes) {
        out += Printable(o.name) + ": ";
        out += o.kind == Outcome::Success ? CountText(o.count) : "ERR: " + Printable(o.error);
        out += '\n';
    }
    return out;
}

std::string FormatJson(const std::vector<Outcome>& outcomes) {
    std::string out = "[";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        if (i > 0) out += ",";
        out += "\n  {\"name\": " + JsonString(o.name);
        out += ", \"count\": " +
               (o.kind == Outcome::Success ? std::to_string(o.count) : std::string("null"));
        out += ", \"error\": " +
               (o.kind == Outcome::Success ? std::string("null") : JsonString(o.error));
        const char* status = o.kind == Outcome::Success ? "success"
                             : o.kind == Outcome::Error ? "error"
                                                        : "timeout";
        out += std::string(", \"status\": \"") + status + "\"";
        out += ", \"security\": " +
               (o.security.empty() ? std::string("null") : JsonString(o.security));
        out += ", \"authentication\": " +
               (o.authentication.empty() ? std::string("null") : JsonString(o.authentication));
        if (!o.certificateSha256.empty())
            out += ", \"certificate_sha256\": " + JsonString(o.certificateSha256);
        out += "}";
    }
    out += outcomes.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string FormatWaybar(const std::vector<Outcome>& outcomes) {
    long total = 0;
    bool failed = false;
    for (const Outcome& o : outcomes) {
        if (o.kind == Outcome::Success) {
            total += o.count;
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
