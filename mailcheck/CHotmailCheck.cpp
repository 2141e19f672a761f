#include "mailcheck/CHotmailCheck.h"

#include <charconv>

#include "BuildConfig.h"
#include "core/CodePage.h"
#include "mailcheck/MMailCheck.h"

using namespace MMailCheck;

namespace {

constexpr std::int32_t HttpPort = 80;
constexpr const char* UserAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)\r\n";
constexpr const char* CookieGuid = "4F0D2A9C61B7E3058C2D7A1E9B6F4C30";
constexpr std::int16_t CapturedLinesForCount = 10;

bool Contains(const std::string& line, const char* marker) {
    return line.find(marker) != std::string::npos;
}

// A value taken from a response goes into the next request (a host, a path,
// a cookie): a lone CR or LF in it would start a header line of the server's
// choosing there, and no other control character belongs in one either.
bool HoldsControl(const std::string& value) {
    for (const unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

constexpr const char* RefusedValue =
    "The server's response holds a line break or another control character in a value "
    "that would go into the next request; it was refused";

}  // namespace

void CHotmailCheck::SetUsername(const std::string& value) { m_Username = TrimSpaces(value); }
void CHotmailCheck::SetPassword(const std::string& value) { m_Password = TrimSpaces(value); }

void CHotmailCheck::SetSocket(SocketControl* socket) {
    m_ConnectSub.Reset();
    m_DataArrivalSub.Reset();
    m_ErrorSub.Reset();
    m_CloseSub.Reset();
    m_Socket = socket;
    if (socket == nullptr) return;
    m_ConnectSub = socket->ConnectEvent.Subscribe([this] { Socket_Connect(); });
    m_DataArrivalSub = socket->DataArrival.Subscribe(
        [this](std::int32_t bytesTotal) { Socket_DataArrival(bytesTotal); });
    m_ErrorSub = socket->ErrorEvent.Subscribe(
        [this](std::int16_t number, const std::string& text) { Socket_Error(number, text); });
    m_CloseSub = socket->CloseEvent.Subscribe([this] { Socket_Close(); });
}

void CHotmailCheck::SetLogin(const std::string& username, const std::string& password) {
    m_Username = username;
    m_Password = password;
}

void CHotmailCheck::Execute() {
    if (m_Socket == nullptr) return RaiseError(ErrorNoSocket, std::string());
    if (m_Username.empty()) return RaiseError(ErrorNoUsername, std::string());
    if (m_Password.empty()) return RaiseError(ErrorNoPassword, std::string());

    m_Canceled = false;
    m_Finished = false;
    ResetSocket();
    // The socket is shared: a secured check before this one must not leave
    // its TLS on for the web login's plain port.
    m_Socket->SetTlsOnConnect(false);
    m_Socket->SetPinnedCertificate(std::string());
    RaiseStatus(StatusConnecting, std::string());
    if (m_Canceled) return;
    m_Socket->SetRemoteHost(BuildConfig::HotmailLoginServer);
    m_Socket->SetRemotePort(HttpPort);
    m_Socket->Connect();
}

void CHotmailCheck::Cancel() {
    m_Canceled = true;
    if (m_Socket != nullptr) m_Socket->Close();
}

void CHotmailCheck::RaiseStatus(std::int32_t code, const std::string& description) {
    StatusEvent.Raise(code, description.empty() ? GetStatusDescription(code) : description);
}

void CHotmailCheck::RaiseError(std::int32_t code, const std::string& description) {
    m_Finished = true;
    ErrorEvent.Raise(code, description.empty() ? GetErrorDescription(code) : description);
    ResetSocket();
}

void CHotmailCheck::Reconnect() {
    ++m_Connects;
    m_Socket->Close();
    m_Socket->Connect();
}

void CHotmailCheck::ResetSocket() {
    if (m_Socket == nullptr) return;
    m_Socket->Close();
    m_Socket->SetLocalPort(0);
}

std::string CHotmailCheck::FormEncode(const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    // Encoded byte by byte as they go on the wire; the result is plain ASCII.
    const std::string bytes = CodePage::ToAnsi(text);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

std::string CHotmailCheck::BuildRequest(int stage) const {
    std::string request;
    if (stage == 0) {
        const std::string body =
            "login=" + FormEncode(m_Username) + "&domain=" + BuildConfig::HotmailMailDomain +
            "&passwd=" + FormEncode(m_Password) +
            "&enter=Sign+in&sec=no&curmbox=ACTIVE&js=yes&_lang=&beta=&ishotmail=1"
            "&id=2&ct=963865176";
        request =
            "POST /cgi-bin/dologin HTTP/1.1\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
            "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, "
            "*/*\r\n"
            "Accept -Language: en -us\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Accept -Encoding: gzip , deflate\r\n";
        request += UserAgent;
        request += std::string("Host: ") + BuildConfig::HotmailLoginHostHeader + "\r\n";
        // The body is ASCII after encoding (the domain is a host name), so its
        // length in characters is its length on the wire.
        request += "Content-Length: " + std::to_string(CodePage::CharacterCount(body)) + "\r\n";
        request += "Connection: Keep -Alive\r\n\r\n";
        request += body;
        request += "\r\n\r\n";
    } else if (stage == 1) {
        request = "GET /" + m_Path + " HTTP/1.1\r\n";
        request += UserAgent;
        request += "Host: " + m_Host + "\r\n";
        request += std::string("Cookie: MC1=V=2&GUID=") + CookieGuid +
                   "; mh=ENCA; MSPDom=; MSPAuth=; MSPProf=; MSPVis=; LO=; HMSC0899=; HMP1=1; "
                   "HMSC0899=\r\n\r\n";
    } else {
        request = "GET " + m_Path + " HTTP/1.1\r\n";
        request += UserAgent;
        request += "Host: " + m_Host + "\r\n";
        request += "Connection: Keep-Alive\r\n";
        request += "Cookie: HMP1=1; " + m_Cookies[4] + "; MSPDom=; " + m_Cookies[1] + "; " +
                   m_Cookies[2] + "; MSPVis=1; LO=;\r\n\r\n";
    }
    return request;
}

void CHotmailCheck::Socket_Connect() {
    switch (m_Stage) {
        case 0:
            RaiseStatus(StatusSendingLogin, std::string());
            if (m_Canceled) return;
            m_Socket->SendData(BuildRequest(0));
            break;
        case 1:
            RaiseStatus(StatusRequestingMailbox, std::string());
            if (m_Canceled) return;
            m_Socket->SendData(BuildRequest(1));
            break;
        case 2:
            m_Socket->SendData(BuildRequest(2));
            break;
        default:
            break;
    }
}

void CHotmailCheck::Socket_Error(std::int16_t number, const std::string& description) {
    RaiseError(static_cast<std::int32_t>(number), description);
}

std::vector<std::string> CHotmailCheck::TakeCompleteLines() {
    // Only complete lines are taken; an incomplete last line stays in the
    // socket for the next arrival.
    std::vector<std::string> lines;
    const std::string peeked = m_Socket->PeekData();
    const auto lastBreak = peeked.rfind("\r\n");
    if (lastBreak == std::string::npos) return lines;
    std::string taken;
    if (lastBreak + 2 == peeked.size()) {
        taken = m_Socket->GetData();
    } else {
        // The socket counts bytes, one per character of the text.
        const std::size_t bytes =
            CodePage::CharacterCount(std::string_view(peeked).substr(0, lastBreak + 2));
        taken = m_Socket->GetData(bytes);
    }
    // Split at every CR LF; the (empty) piece after the last one is a line too.
    std::size_t start = 0;
    for (;;) {
        const auto end = taken.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(taken.substr(start));
            break;
        }
        lines.push_back(taken.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void CHotmailCheck::Socket_DataArrival(std::int32_t /*bytesTotal*/) {
    if (m_Socket == nullptr) return;
    if (m_Socket->State() != SocketConnected) return RaiseError(ErrorNotConnected, std::string());

    HandleLines(TakeCompleteLines());
}

void CHotmailCheck::Socket_Close() {
    if (m_Socket == nullptr || m_Finished || m_Canceled) return;
    // Nothing more will come on this connection: a last line without CR LF is
    // whole now.
    const std::int64_t connects = m_Connects;
    if (std::string rest = m_Socket->GetData(); !rest.empty()) HandleLines({std::move(rest)});
    if (m_Finished || m_Canceled || m_Connects != connects) return;
    // The marker this stage waits for did not come: waiting on would only end
    // in the time-out a minute later.
    RaiseError(ErrorServerClosed, ServerClosedText);
}

void CHotmailCheck::HandleLines(const std::vector<std::string>& lines) {
    // The stage of the whole arrival is the one it began with.
    const std::int16_t stage = m_Stage;
    std::int16_t nextStage = stage;
    for (const std::string& line : lines) {
        bool goOn = true;
        if (stage == 0) {
            goOn = HandleLoginLine(line, nextStage);
        } else if (stage == 1) {
            goOn = HandleRedirectLine(line, nextStage);
        } else if (stage == 2) {
            goOn = HandleMailboxLine(line);
        }
        if (m_Canceled) return;
        if (!goOn) break;
    }
    m_Stage = nextStage;
}

bool CHotmailCheck::HandleLoginLine(const std::string& line, std::int16_t& nextStage) {
    if (Contains(line, "Location:")) {
        // "Location: http://host/path": the host runs from just after the
        // seven-character scheme prefix to the next "/", the path after it.
        const std::string address = line.size() > 10 ? line.substr(10) : std::string();
        // Only an absolute address of that shape names a server: a relative
        // one (or another scheme) would give a made-up host name.
        const bool absolute = address.size() > 7 && address.compare(5, 2, "//") == 0;
        const std::string rest = absolute ? address.substr(7) : std::string();
        const auto slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        // No "/" after the host: the address names the server's root.
        std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (host.empty()) {
            RaiseError(ErrorBadReply,
                       "The login server's redirect names no server: \"" + line + "\"");
            return false;
        }
        if (HoldsControl(host) || HoldsControl(path)) {
            RaiseError(ErrorBadReply, RefusedValue);
            return false;
        }
        m_Host = std::move(host);
        m_Path = std::move(path);
        RaiseStatus(StatusFindingServer, std::string());
        if (m_Canceled) return false;
        m_Socket->SetRemoteHost(m_Host);
        Reconnect();
        nextStage = 1;
        return false;
    }
    if (Contains(line, "reauthhead.asp")) {
        RaiseError(ErrorInvalidPassword, std::string());
        ResetSocket();
        return false;
    }
    return true;
}

bool CHotmailCheck::HandleRedirectLine(const std::string& line, std::int16_t& nextStage) {
    const auto cookie = line.find("Set-Cookie:");
    if (cookie != std::string::npos) {
        // The value runs from one character after the marker to the first ";"
        // after it, or to the end of the line for a cookie without attributes.
        // The list holds seven values; further ones are not kept (only the
        // second, third and fifth are ever sent back).
        const std::size_t start = cookie + 12;
        std::string value;
        if (start < line.size()) {
            const auto semicolon = line.find(';', start);
            value = line.substr(
                start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        }
        if (HoldsControl(value)) {
            RaiseError(ErrorBadReply, RefusedValue);
            return false;
        }
        if (m_CookieCount < static_cast<std::int16_t>(MaxCookies)) {
            m_Cookies[static_cast<std::size_t>(m_CookieCount)] = std::move(value);
            ++m_CookieCount;
        }
    }
    if (Contains(line, "Refresh")) {
        // content="0; URL=<path>" and four closing characters. A line without
        // "content=", or too short to hold a path, is not the refresh we wait
        // for: it is ignored.
        const auto content = line.find("content=");
        if (content != std::string::npos && line.size() >= 4 && content + 16 < line.size() - 4) {
            std::string path = line.substr(content + 16, line.size() - 4 - (content + 16));
            if (HoldsControl(path)) {
                RaiseError(ErrorBadReply, RefusedValue);
                return false;
            }
            m_Path = std::move(path);
        }
    }
    if (Contains(line, "</html>")) {
        Reconnect();
        nextStage = 2;
    }
    return true;
}

bool CHotmailCheck::HandleMailboxLine(const std::string& line) {
    RaiseStatus(StatusProcessingMailbox, std::string());
    if (m_Canceled) return false;
    if (Contains(line, "title.asp")) {
        m_Capturing = true;
        m_CapturedLines = 0;
        m_MailboxText = line;
    }
    if (!m_Capturing) return true;
    ++m_CapturedLines;
    m_MailboxText += line;
    if (m_CapturedLines < CapturedLinesForCount) return true;
    m_Socket->Close();
    ReadMessageCount();
    return false;
}

void CHotmailCheck::ReadMessageCount() {
    // The count stands between a ">" at most five characters before the first
    // "new" and the character just before "new": "...>12 new". A text without
    // that shape has no count we can trust.
    m_Capturing = false;
    const auto fail = [this] {
        RaiseError(ErrorBadReply, "The mailbox page shows no message count");
    };
    const auto p = m_MailboxText.find("new");
    if (p == std::string::npos || p < 1) return fail();
    const auto bracket = m_MailboxText.find('>', p >= 5 ? p - 5 : 0);
    if (bracket == std::string::npos || bracket + 1 > p - 1) return fail();
    std::string number = TrimSpaces(m_MailboxText.substr(bracket + 1, p - 1 - (bracket + 1)));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return fail();
    int count = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (ec != std::errc() || ptr != number.data() + number.size() || count > 32767) return fail();
    m_NewMessages = static_cast<std::int16_t>(count);
    m_Finished = true;
    RaiseStatus(StatusSuccess, std::string());
    if (m_Canceled) return;
    ResetSocket();
}
