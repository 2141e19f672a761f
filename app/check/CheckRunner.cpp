#include "app/check/CheckRunner.h"

#include <cstdio>

#include "core/AccountSecurity.h"
#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"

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

Outcome CheckAccount(const CAccount& account, SocketControl& socket, int timeoutSeconds) {
    Outcome outcome;
    outcome.name = account.Name;
    outcome.security = SecurityName(account);

    CMailCheck check;
    check.AttachSocket(socket);
    check.SetLogin(account.Username, account.Password);
    check.SetServer(account.ServerType, account.ServerHost, account.ServerPort);
    check.SetFolder(account.Folder);
    check.SetSecurity(account.Security, account.CertificateSHA256);
    check.Execute();

    // The same rule as the tray program: the limit counts from the last new text.
    Platform& platform = GetPlatform();
    std::int64_t lastProgress = platform.TickCount();
    std::string lastText;
    for (;;) {
        if (check.Complete()) break;
        if (platform.TickCount() - lastProgress >= static_cast<std::int64_t>(timeoutSeconds) * 1000)
            break;
        const std::string& text = check.LastEvent() == MMailCheck::LastEventError
                                      ? check.ErrorDescription()
                                      : check.StatusDescription();
        if (text != lastText) {
            lastText = text;
            lastProgress = platform.TickCount();
        }
        platform.ProcessEvents(100);
    }

    if (check.Complete() && check.LastEvent() != MMailCheck::LastEventError) {
        outcome.kind = Outcome::Success;
        outcome.count = check.NewMessages();
    } else if (check.Complete()) {
        outcome.kind = Outcome::Error;
        outcome.error = check.ErrorDescription();
        if (check.Error() == SocketTlsCertificateRefused)
            outcome.certificateSha256 = socket.PeerCertificateSha256();
    } else {
        outcome.kind = Outcome::Timeout;
        outcome.error = "Timeout";
        check.Cancel();  // closes the connection before the next account's check
    }
    return outcome;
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
        if (!o.certificateSha256.empty())
            out += ", \"certificate_sha256\": " + JsonString(o.certificateSha256);
        out += "}";
    }
    out += outcomes.empty() ? "]\n" : "\n]\n";
    return out;
}

}  // namespace CheckRunner
