/*
 * Runs the engine's Hotmail check against a scripted web server on loopback. The fixture redirects
 * the login host and the mailbox host to that server; each test fills in the pages, calls Check,
 * then compares the status reports, the message count and the exact requests received. The server
 * has no thread of its own: its handlers and timers run from Qt's event loop. Googletest builds a
 * new fixture for each test, so requests and connections start empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/check/CheckPlatform.h"
#include "mailcheck/CMailCheck.h"
#include "platform/core/QtSocketControl.h"
#include "support/EngineCheck.h"
#include "support/HotmailRequests.h"

using ::testing::ElementsAre;

namespace {

namespace HotmailRequests = TestSupport::HotmailRequests;

// The .invalid domain is reserved and does not resolve, so this host can be reached only through
// the fixture's redirect.
const std::string MailHost = "mail.test.invalid";

// A web server on loopback that plays the three pages of the Hotmail login,
// sending each response in the given pieces, and keeps every request.
class HotmailServer final {
public:
    // A page without pieces sends nothing, and without hangUp the server leaves the connection
    // open after the last piece.
    struct Page {
        std::vector<std::string> pieces;  // sent one by one, a few milliseconds apart
        bool hangUp = false;              // the server closes once it has sent them
    };

    HotmailServer() {
        // Port 0 lets the system choose a free port, which Port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) Serve(peer);
        });
    }

    quint16 Port() const { return server.serverPort(); }

    // The page is picked by what the request looks like, not by its turn, so tests set these
    // before calling Check.
    Page login, redirect, mailbox;
    std::vector<std::string> requests;
    int connections = 0;

private:
    // Each connection has its own buffer, shared with the read handler and kept alive by it. A
    // request is recorded and answered only once it is complete, since it may arrive in several
    // reads.
    void Serve(QTcpSocket* peer) {
        ++connections;
        auto buffer = std::make_shared<std::string>();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, buffer] {
            const QByteArray bytes = peer->readAll();
            buffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (!Complete(*buffer)) return;
            requests.push_back(*buffer);
            // A POST is the login, a request mentioning /cgi-bin/start is the redirect page, and
            // anything else is taken for the mailbox.
            const Page& page = buffer->rfind("POST ", 0) == 0                        ? login
                               : buffer->find("/cgi-bin/start") != std::string::npos ? redirect
                                                                                     : mailbox;
            buffer->clear();
            int delay = 0;
            // The pointer turns null if the socket is deleted before a timer fires.
            QPointer<QTcpSocket> guard(peer);
            for (const std::string& piece : page.pieces) {
                // Each timer holds its own copy of the piece. Four pieces leave at 0, 15, 30 and
                // 45 ms, so the client is likely to read them separately.
                QTimer::singleShot(delay, peer, [guard, piece] {
                    if (guard) guard->write(piece.data(), static_cast<qint64>(piece.size()));
                });
                delay += 15;
            }
            if (page.hangUp) {
                // By now the delay is one step past the last piece, so the closing comes after all
                // of them; disconnectFromHost still sends what is waiting to be written.
                QTimer::singleShot(delay, peer, [guard] {
                    if (guard) guard->disconnectFromHost();
                });
            }
        });
        // The signal comes from the socket itself, so its deletion is put off until control is
        // back in the event loop.
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    }

    // Headers, then for a POST the body of Content-Length and the four bytes after it.
    static bool Complete(const std::string& request) {
        const auto end = request.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const auto cl = request.find("Content-Length: ");
        // Without the header, or with the text found only after the blank line, the request has no
        // body to wait for.
        if (cl == std::string::npos || cl > end) return true;
        // 16 is the length of "Content-Length: "; stoul stops at the line end after the digits.
        const std::size_t length = std::stoul(request.substr(cl + 16));
        // With the blank line at 100 and a length of 20, the request is complete at 100 + 4 + 20 +
        // 4 = 128 bytes.
        return request.size() >= end + 4 + length + 4;
    }

    QTcpServer server;
};

class HotmailIntegration : public ::testing::Test {
protected:
    HotmailIntegration() {
        // Both hosts are asked for on port 80 and land on the same server, which is already
        // listening when this body runs.
        socket.AddRedirect(BuildConfig::HotmailLoginServer, 80, "127.0.0.1", server.Port());
        socket.AddRedirect(MailHost, 80, "127.0.0.1", server.Port());
    }

    std::vector<std::string> Check(const std::string& user, const std::string& password,
                                   std::int16_t* count) {
        TestSupport::EngineCheck check;
        check.serverType = ServerKind::Hotmail;
        check.host.clear();
        check.user = user;
        check.password = password;
        std::vector<std::string> reports = TestSupport::RunCheck(socket, check, count);
        // Status 204 comes once per line of the page: a repeat of the status just before is one report.
        std::vector<std::string> once;
        for (std::string& report : reports) {
            // Only neighbouring status lines are merged: a status that returns after a different
            // one is kept, and so is a repeated error.
            if (report[0] == 'S' && !once.empty() && once.back() == report) continue;
            once.push_back(std::move(report));
        }
        return once;
    }

    // The order matters: the guard refers to the platform and must be destroyed before it, and the
    // socket goes before the server it talks to.
    CheckPlatform platform;
    PlatformGuard guard{platform};
    HotmailServer server;
    QtSocketControl socket;
};

TEST_F(HotmailIntegration, LoginRedirectAndMailboxInSplitAndMergedPieces) {
    // The cuts fall inside the status line, inside the name "Location" and inside
    // "Content-Length", so the check has to join lines across arrivals.
    server.login.pieces = {"HTTP/1.1 302 Fo", "und\r\nLoca",
                           "tion: http://" + MailHost + "/cgi-bin/start?id=2&x=1\r\nContent-Len",
                           "gth: 0\r\n\r\n"};
    // A cookie line split across pieces; cookies, refresh, end of page and one
    // more cookie merged in one piece (what follows the end of the page in the
    // same arrival still counts).
    server.redirect.pieces = {"HTTP/1.1 200 OK\r\nSet-Cookie: MSPAuth=aaa; path=/\r\nSet-Coo",
                              "kie: MSPProf=bbb; path=/\r\nSet-Cookie: HMSC0899=ccc; "
                              "path=/\r\nSet-Cookie: HMP1=ddd; path=/\r\n\r\n"
                              "<html><head>\r\n<meta http-equiv=\"Refresh\" content=\"0; "
                              "URL=/cgi-bin/HoTMaiL?curmbox=F000000001\" />"
                              "\r\n</html>\r\nSet-Cookie: MSPSec=eee; path=/\r\n"};
    std::string page =
        "HTTP/1.1 200 OK\r\n\r\n<html>\r\n<a href=\"/cgi-bin/title.asp\">Inbox</a>\r\n<td><b>";
    page += "17 new</b></td>\r\n";
    for (int i = 0; i < 12; ++i)
        page += "<tr><td>message row " + std::to_string(i) + "</td></tr>\r\n";
    page += "</html>\r\n";
    // 40 + 3 + 60 = 103. The first two cuts fall inside the link's address, after "/cgi" and after
    // "/cgi-bi", and the third inside the first message row; "17 new" itself arrives whole in the
    // third piece.
    server.mailbox.pieces = {page.substr(0, 40), page.substr(40, 3), page.substr(43, 60),
                             page.substr(103)};

    // Starts at a value no mailbox can have, so a count that was never written cannot pass.
    std::int16_t count = -1;
    const auto reports = Check("bob smith", "p&ss=w%rd", &count);

    EXPECT_THAT(reports,
                ElementsAre("S1 Connecting", "S201 Sending Login", "S202 Finding Server",
                            "S203 Requesting Mailbox", "S204 Processing Mailbox", "S99 Success"));
    EXPECT_EQ(count, 17);
    ASSERT_EQ(server.requests.size(), 3u);
    // The user and password are form-encoded: the blank becomes "+", "&" becomes %26, "=" becomes
    // %3D and "%" becomes %25.
    EXPECT_EQ(server.requests[0], HotmailRequests::Login("bob+smith", "p%26ss%3Dw%25rd"));
    EXPECT_EQ(server.requests[1], HotmailRequests::Redirect("cgi-bin/start?id=2&x=1", MailHost));
    // MSPSec arrived after the end of the page and is still expected here.
    EXPECT_EQ(server.requests[2],
              HotmailRequests::Mailbox("/cgi-bin/HoTMaiL?curmbox=F000000001", MailHost, "MSPSec=eee",
                                       "MSPProf=bbb", "HMSC0899=ccc"));
    // One connection for each of the three requests.
    EXPECT_EQ(server.connections, 3);
}

TEST_F(HotmailIntegration, RefusedLoginIsInvalidPassword) {
    // The cut goes through the name reauthhead.asp, so the refusal is recognised only if the
    // pieces are joined.
    server.login.pieces = {"HTTP/1.1 200 OK\r\n\r\n<html><frameset><frame src=\"/cgi-bin/reauth",
                           "head.asp?x=1\">\r\n</frameset></html>\r\n"};
    std::int16_t count = -1;
    const auto reports = Check("bob", "wrong", &count);
    EXPECT_THAT(reports, ElementsAre("S1 Connecting", "S201 Sending Login", "E7 Invalid Password"));
    // Stops the test before an index into an empty list.
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0], HotmailRequests::Login("bob", "wrong"));
    EXPECT_EQ(server.connections, 1);
}

// The simulator answers with a lone LF or CR inside a header value: the
// response is refused and no request carries what follows the break.
TEST_F(HotmailIntegration, ALoneLineBreakInAResponseValueIsRefused) {
    // The first answer breaks the Location value with a lone LF after the path, the second with a
    // lone CR right after the host.
    const std::vector<std::vector<std::string>> logins = {
        {"HTTP/1.1 302 Found\r\nLocation: http://" + MailHost + "/start\nX-Evil: 1\r\n\r\n"},
        {"HTTP/1.1 302 Found\r\nLocation: http://" + MailHost + "\rX-Evil: 1/start\r\n\r\n"},
    };
    for (const auto& login : logins) {
        // Both rounds use one server, so the requests of the round before must go for the count
        // below to hold.
        server.requests.clear();
        server.login.pieces = login;
        std::int16_t count = -1;
        const auto reports = Check("bob", "pw", &count);
        ASSERT_FALSE(reports.empty());
        EXPECT_THAT(reports.back(),
                    ::testing::StartsWith("E21 The server's response holds a line break"));
        EXPECT_EQ(server.requests.size(), 1u) << "only the login went out";
    }
    server.requests.clear();
    server.login.pieces = {"HTTP/1.1 302 Found\r\nLocation: http://" + MailHost +
                           "/cgi-bin/start\r\n\r\n"};
    // Here the login succeeds and the break sits in a cookie value of the second page, so two
    // requests have gone out before the refusal.
    server.redirect.pieces = {"HTTP/1.1 200 OK\r\nSet-Cookie: MSPAuth=a\nX-Evil: 1; path=/\r\n"
                              "<html></html>\r\n"};
    std::int16_t count = -1;
    const auto reports = Check("bob", "pw", &count);
    ASSERT_FALSE(reports.empty());
    EXPECT_THAT(reports.back(), ::testing::StartsWith("E21 The server's response holds a line break"));
    ASSERT_EQ(server.requests.size(), 2u) << "no mailbox request";
    for (const std::string& request : server.requests)
        EXPECT_EQ(request.find("X-Evil"), std::string::npos) << request;
}

// A server that closes before the page holds what the check waits for ends
// the check at once instead of a minute later.
TEST_F(HotmailIntegration, AServerThatClosesBeforeTheAnswerEndsTheCheck) {
    // The headers are complete but hold no Location; the server closes 15 ms after sending them.
    server.login.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
    server.login.hangUp = true;
    std::int16_t count = -1;
    const auto reports = Check("bob", "pw", &count);
    EXPECT_THAT(reports, ElementsAre("S1 Connecting", "S201 Sending Login",
                                     "E27 The server closed the connection"));
}

}  // namespace
