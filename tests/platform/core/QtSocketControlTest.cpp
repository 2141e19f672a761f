/*
 * Drives a QtSocketControl over loopback against a real QTcpServer in the same thread, so both
 * ends advance only while a test runs the Qt event loop. The fixture listens, collects the
 * accepted peers and points the control at the server; the recorder turns the control's events
 * into text whose order the tests compare. A typical test connects, waits for the server-side peer
 * and for the recorded "connect", acts on one end and then waits for the result on the other.
 * Where an extra event would be wrong, the loop runs on for a fixed time before the record is
 * compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "platform/core/QtSocketControl.h"

using ::testing::ElementsAre;

namespace {

// Processes events until the condition holds (or a generous limit passes).
bool WaitFor(const std::function<bool()>& condition, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is processed, so one that already holds returns
    // true without running the loop. The time limit is looked at only after a failed test, which
    // gives the condition a last chance after the final round of events.
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the loop for the full time with no early exit. Tests use it to show that something does not
// happen: waiting for a count of events returns as soon as it is reached and would miss a surplus
// one arriving later.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Records the socket's events as text, in order.
struct Recorder {
    // The handlers capture this, so a Recorder has to stay at the address where it was
    // constructed.
    explicit Recorder(QtSocketControl& s) : socket(s) {
        subs.connect = s.ConnectEvent.Subscribe([this] { events.push_back("connect"); });
        subs.data = s.DataArrival.Subscribe([this](std::int32_t n) {
            // The state is read inside the handler, so the text records what a handler sees at
            // delivery and not what the state has become by the time the test looks.
            events.push_back("data " + std::to_string(n) + " state " +
                             std::to_string(socket.State()));
        });
        subs.error = s.ErrorEvent.Subscribe([this](std::int16_t number, const std::string& text) {
            events.push_back("error " + std::to_string(number) + " " + text);
        });
        subs.close = s.CloseEvent.Subscribe([this] { events.push_back("close"); });
    }
    QtSocketControl& socket;
    std::vector<std::string> events;
    struct {
        Event<>::Subscription connect;
        Event<std::int32_t>::Subscription data;
        Event<std::int16_t, const std::string&>::Subscription error;
        Event<>::Subscription close;
    } subs;
};

class QtSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen
        // number is read back through serverPort() below.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) peers.push_back(peer);
        });
        socket.SetRemoteHost("127.0.0.1");
        socket.SetRemotePort(server.serverPort());
    }

    // Returns nullptr when the peer does not show up in time, so callers assert on it before use.
    // The server may accept before the control has raised its ConnectEvent, which is why tests
    // wait separately for "connect".
    QTcpSocket* WaitForPeer(std::size_t index = 0) {
        if (!WaitFor([&] { return peers.size() > index; })) return nullptr;
        return peers[index];
    }

    QTcpServer server;
    // Borrowed pointers in order of acceptance: QTcpServer owns the sockets it hands out. Entries
    // are not removed when a connection ends, so an index keeps its meaning through a test.
    std::vector<QTcpSocket*> peers;
    QtSocketControl socket;
    // Declared after the socket because it is initialised from it; it is also destroyed first, so
    // its subscriptions go before the events they belong to.
    Recorder rec{socket};
};

TEST_F(QtSocket, ConnectsReceivesAndSendsWindows1252) {
    socket.Connect();
    EXPECT_TRUE(rec.events.empty()) << "Connect returns before any event";
    QTcpSocket* peer = WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    EXPECT_EQ(rec.events[0], "connect");
    EXPECT_EQ(socket.State(), SocketConnected);
    EXPECT_NE(socket.LocalPort(), 0);

    // Twelve bytes go over the wire: E9 and 80 are one byte each in Windows-1252. As UTF-8 they
    // take two and three bytes, so the text read back is 15 bytes long while the event reports 12.
    // The count is therefore not the size of the returned string.
    peer->write("+OK caf\xE9 \x80\r\n");
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 2; }));
    EXPECT_EQ(rec.events[1], "data 12 state 7");
    EXPECT_EQ(socket.PeekData(), "+OK caf\xC3\xA9 \xE2\x82\xAC\r\n");
    // Peeking consumed nothing, so these four bytes are still the first ones. The next call,
    // without a count, takes the rest and leaves the buffer empty.
    EXPECT_EQ(socket.GetData(4), "+OK ");
    EXPECT_EQ(socket.GetData(), "caf\xC3\xA9 \xE2\x82\xAC\r\n");
    EXPECT_EQ(socket.PeekData(), "");

    socket.SendData("USER jos\xC3\xA9\r\n");
    // The 12 UTF-8 bytes handed to SendData shrink to 11 on the wire, since the accented letter
    // becomes the single byte E9.
    ASSERT_TRUE(WaitFor([&] { return peer->bytesAvailable() >= 11; }));
    EXPECT_EQ(peer->readAll(), QByteArray("USER jos\xE9\r\n"));
}

TEST_F(QtSocket, RefusedConnectionIsError10061) {
    // Read before closing, because serverPort() returns 0 once the server no longer listens.
    const quint16 port = server.serverPort();
    server.close();
    socket.SetRemotePort(port);
    socket.Connect();
    EXPECT_TRUE(rec.events.empty());
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    EXPECT_THAT(rec.events, ElementsAre("error 10061 Connection is forcefully rejected"));
    EXPECT_NE(socket.State(), SocketConnected);
}

TEST_F(QtSocket, PortOutsideSixteenBitsIsAnErrorNotAnotherPort) {
    // 70000 cut to 16 bits would be 4464: listen there to see that nothing comes.
    QTcpServer wrapped;
    const bool listening = wrapped.listen(QHostAddress::LocalHost, 70000 & 0xFFFF);
    bool reached = false;
    QObject::connect(&wrapped, &QTcpServer::newConnection, [&] { reached = true; });
    socket.SetRemotePort(70000);
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    EXPECT_THAT(rec.events, ElementsAre("error 10049 Port 70000 is out of range (0 to 65535)"));
    // Another process may hold port 4464. Then the listen fails and only the check for a stray
    // connection is left out; the error text is still verified.
    if (listening) {
        Settle(100);
        EXPECT_FALSE(reached);
    }
    socket.SetRemotePort(-1);
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() == 2; }));
    EXPECT_EQ(rec.events[1], "error 10049 Port -1 is out of range (0 to 65535)");
}

TEST_F(QtSocket, DataSentBeforeThePeerClosedArrivesWhileConnected) {
    socket.Connect();
    QTcpSocket* peer = WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() == 1; }));
    peer->write("+OK bye\r\n");
    peer->flush();
    peer->disconnectFromHost();
    // Three events are expected, connect, data and close; the pause after them would let a late
    // error or second close show up in the record.
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 3; }));
    Settle(100);
    // The close comes after the data, and is no error.
    EXPECT_THAT(rec.events, ElementsAre("connect", "data 9 state 7", "close"));
    // Unread data holds the state at connected even though the close was already raised. Taking
    // the last bytes is what moves it to closing, so a reader that tests the state first does not
    // lose the tail.
    EXPECT_EQ(socket.State(), SocketConnected) << "data still waiting";
    EXPECT_EQ(socket.GetData(), "+OK bye\r\n");
    EXPECT_EQ(socket.State(), SocketClosing);
}

// A close and a reset by the peer both end in one CloseEvent at once (the
// system reports a reset as a close), so a check can end without waiting.
TEST_F(QtSocket, PeerClosingOrResettingRaisesOneClose) {
    for (const bool reset : {false, true}) {
        rec.events.clear();
        socket.Connect();
        // The argument is evaluated before the wait, and earlier peers stay in the list, so it is
        // the index of the next one: 0 in the first round, 1 in the second. The second round also
        // shows that Connect works from the closing state without a Close.
        QTcpSocket* peer = WaitForPeer(peers.size());
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(WaitFor([&] { return rec.events.size() == 1; }));
        if (reset) {
            // Lingering for no time makes the close a reset (RST).
            const linger now{1, 0};
            // The option must be set while the descriptor is still open; abort() closes it right
            // after.
            ASSERT_EQ(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET,
                                   SO_LINGER, &now, sizeof now),
                      0);
            peer->abort();
        } else {
            peer->disconnectFromHost();
        }
        ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 2; })) << (reset ? "reset" : "close");
        Settle(100);
        EXPECT_THAT(rec.events, ElementsAre("connect", "close")) << (reset ? "reset" : "close");
        EXPECT_EQ(socket.State(), SocketClosing);
    }
}

// A NUL would cut the name: the system would connect to the part before it.
TEST_F(QtSocket, AHostNameWithANulOrALineBreakIsNotLookedUp) {
    // The explicit length of 23 (9 + 1 + 13) keeps the NUL and what follows it. Built from the
    // literal alone, the string would end at the NUL and be a plain valid address.
    for (const std::string& host :
         {std::string("127.0.0.1\0.evil.example", 23), std::string("127.0.0.1\r\nx")}) {
        rec.events.clear();
        socket.SetRemoteHost(host);
        socket.Connect();
        ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
        EXPECT_THAT(rec.events,
                    ElementsAre("error 11001 The server name holds a line break or a NUL character"));
        Settle(100);
        // The part before the NUL is the address the server listens on, so a cut name would have
        // produced a peer here.
        EXPECT_TRUE(peers.empty()) << "nothing reached the server";
    }
}

TEST_F(QtSocket, DataThatCameBeforeAFailureIsRaisedFirstWhileStillConnected) {
    // The data and the failure reach us within one turn of the loop (here
    // while the connect handler runs); the failure is played by the Qt socket.
    auto sub = socket.ConnectEvent.Subscribe([&] {
        QTcpSocket* peer = WaitForPeer();
        ASSERT_NE(peer, nullptr);
        peer->write("+OK 3 30\r\n");
        peer->flush();
        // Runs a nested loop inside the connect handler. The ten bytes already show in PeekData,
        // while their DataArrival waits for this handler to return.
        ASSERT_TRUE(WaitFor([&] { return socket.PeekData().size() == 10; }));
        auto* qt = socket.findChild<QTcpSocket*>();
        ASSERT_NE(qt, nullptr);
        // Emits the signal on the control's own child socket, so the failure comes at a known
        // moment, after the data.
        Q_EMIT qt->errorOccurred(QAbstractSocket::NetworkError);
        EXPECT_EQ(socket.State(), SocketConnected) << "nothing raised about the failure yet";
    });
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 3; }));
    EXPECT_THAT(
        rec.events,
        ElementsAre("connect", "data 10 state 7",
                    "error 10051 The network cannot be reached from this host at this time"));
    EXPECT_EQ(socket.State(), SocketError);
}

TEST_F(QtSocket, CloseThenConnectDropsEverythingOfTheOldConnection) {
    // Each peer speaks at once; the first connection is given up in its
    // connect handler, when its data may already wait in our queue.
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
        QTcpSocket* peer = peers.back();
        peer->write(peers.size() == 1 ? "old data\r\n" : "new\r\n");
        peer->flush();
    });
    int connects = 0;
    auto sub = socket.ConnectEvent.Subscribe([&] {
        // The handler also runs for the second connection; without this return it would reconnect
        // again and again.
        if (++connects > 1) return;
        Settle(100);  // the old data arrives meanwhile
        socket.Close();
        EXPECT_EQ(socket.State(), SocketClosed);
        EXPECT_EQ(socket.PeekData(), "");
        socket.Close();  // harmless when closed
        socket.Connect();
    });
    socket.Connect();
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() >= 3; }));
    Settle(100);
    // A leak from the first connection would show as an extra "data 10" entry, the length of its
    // line; the 5 belongs to the second peer's text.
    EXPECT_THAT(rec.events, ElementsAre("connect", "connect", "data 5 state 7"));
    EXPECT_EQ(socket.GetData(), "new\r\n");
}

// The last command (LOGOUT, QUIT) sent just before Close still leaves, and
// the peer sees an orderly end, not a reset; the control is closed at once.
TEST_F(QtSocket, WhatWasSentBeforeCloseStillReachesThePeer) {
    socket.Connect();
    QTcpSocket* peer = WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    bool reset = false;
    QObject::connect(peer, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        // An orderly end is reported to the peer through the same signal as RemoteHostClosedError,
        // so only a NetworkError is counted.
        reset = reset || e == QAbstractSocket::NetworkError;
    });
    socket.SendData("a5 LOGOUT\r\n");
    socket.Close();
    EXPECT_EQ(socket.State(), SocketClosed);
    QByteArray got;
    ASSERT_TRUE(WaitFor([&] {
        got += peer->readAll();
        return peer->state() == QAbstractSocket::UnconnectedState;
    }));
    got += peer->readAll();
    EXPECT_EQ(got, QByteArray("a5 LOGOUT\r\n"));
    EXPECT_FALSE(reset);
    EXPECT_THAT(rec.events, ElementsAre("connect")) << "nothing of the closed connection";
}

TEST_F(QtSocket, ConnectFromInsideAHandlerStartsAFreshConnection) {
    // The Hotmail checker closes and reconnects from its data handler.
    auto sub = socket.DataArrival.Subscribe([this](std::int32_t) {
        // Reconnects once, while the first peer is the only one. The handler does not take the
        // data, so the old bytes are still buffered when Close runs, and the empty PeekData at the
        // end shows that they were dropped.
        if (peers.size() == 1) {
            socket.Close();
            socket.Connect();
        }
    });
    socket.Connect();
    QTcpSocket* first = WaitForPeer(0);
    ASSERT_NE(first, nullptr);
    first->write("Location: x\r\nmore\r\n");
    QTcpSocket* second = WaitForPeer(1);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return std::count(rec.events.begin(), rec.events.end(), "connect") == 2; }));
    EXPECT_EQ(socket.State(), SocketConnected);
    EXPECT_EQ(socket.PeekData(), "");
}

TEST_F(QtSocket, EventsAreDeliveredOneAtATimeEvenWhenAHandlerProcessesEvents) {
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    auto sub = socket.DataArrival.Subscribe([&](std::int32_t) {
        ++depth;
        ++calls;
        // A delivery that started inside another would enter with depth already at 1 and raise the
        // maximum to 2.
        deepest = std::max(deepest, depth);
        socket.GetData();
        Settle(50);  // a nested event loop, as a modal window would run
        --depth;
    });
    socket.Connect();
    QTcpSocket* peer = WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() == 1; }));
    peer->write("one\r\n");
    peer->flush();
    ASSERT_TRUE(WaitFor([&] { return calls >= 1; }));
    peer->write("two\r\n");
    peer->flush();
    ASSERT_TRUE(WaitFor([&] { return calls >= 2; }));
    EXPECT_EQ(deepest, 1);
}

TEST_F(QtSocket, RedirectTableReachesTheServerForAFixedPort) {
    // Names under .invalid are reserved and do not resolve, so a connection can come about only
    // through this table entry. The host and port read back stay those that were set, not the
    // redirect's target.
    socket.AddRedirect("login.test.invalid", 80, "127.0.0.1", server.serverPort());
    socket.SetRemoteHost("login.test.invalid");
    socket.SetRemotePort(80);
    socket.Connect();
    ASSERT_NE(WaitForPeer(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    EXPECT_EQ(rec.events[0], "connect");
    EXPECT_EQ(socket.RemoteHost(), "login.test.invalid");
    EXPECT_EQ(socket.RemotePort(), 80);
}

TEST_F(QtSocket, SendingWhileNotConnectedIsAnError) {
    socket.SendData("USER x\r\n");
    EXPECT_TRUE(rec.events.empty());
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty(); }));
    EXPECT_THAT(rec.events, ElementsAre("error 10057 Socket is not connected"));
}

TEST_F(QtSocket, AFloodWithoutLineBreaksIsHeldInBoundedPiecesAndNothingIsLost) {
    socket.Connect();
    QTcpSocket* peer = WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return rec.events.size() == 1; }));
    const QByteArray flood(3 * 1024 * 1024, 'x');
    peer->write(flood);
    std::size_t received = 0;
    std::size_t largestWaiting = 0;
    // Subscribed after the write but before the loop runs again, so no arrival is missed. Taking
    // the data in the handler makes room for the rest: 3 MiB under a 1 MiB bound needs at least
    // three arrivals.
    auto sub = socket.DataArrival.Subscribe([&](std::int32_t n) {
        largestWaiting = std::max(largestWaiting, static_cast<std::size_t>(n));
        received += socket.GetData().size();
    });
    ASSERT_TRUE(WaitFor([&] { return received == static_cast<std::size_t>(flood.size()); }, 20000));
    EXPECT_LE(largestWaiting, 1024u * 1024u);
}

}  // namespace
