/*
 * Plays a scripted peer against the program: the builder calls append actions to a queue, and Step
 * takes them off the front one at a time, changing the connection state and raising the matching
 * event. Steps that wait for a connect, a send or the start of TLS compare the running total of
 * the program's calls with the number already consumed, so a call made before the script reaches
 * its step still counts. The program's own calls change state, buffer and log but raise no event,
 * so a test has to follow them with Step or Run.
 */
#include "FakeSocket.h"

#include <algorithm>

#include "core/CodePage.h"

namespace TestSupport {

FakeSocket& FakeSocket::Push(Action action) {
    m_script.push_back(std::move(action));
    return *this;
}

FakeSocket& FakeSocket::Accept() { return Push({Kind::Accept, {}, 0, {}}); }

FakeSocket& FakeSocket::Refuse(std::int16_t number, std::string description) {
    return Push({Kind::Refuse, {}, number, std::move(description)});
}

FakeSocket& FakeSocket::AwaitSend() { return Push({Kind::AwaitSend, {}, 0, {}}); }

FakeSocket& FakeSocket::Deliver(std::string bytes) {
    return Push({Kind::Deliver, std::move(bytes), 0, {}});
}

FakeSocket& FakeSocket::DeliverInChunks(const std::string& bytes, std::size_t chunk) {
    // A chunk of 0 would keep the loop below from advancing, so it counts as 1. With 5 bytes and a
    // chunk of 2 the pieces start at 0, 2 and 4; empty input queues no step.
    chunk = std::max<std::size_t>(chunk, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) Deliver(bytes.substr(at, chunk));
    return *this;
}

FakeSocket& FakeSocket::DeliverSplitAt(const std::string& bytes,
                                       const std::vector<std::size_t>& cuts) {
    std::size_t from = 0;
    // A cut past the end is pulled back to the size, and one at or before the last cut gives no
    // piece, so no empty arrival is queued. With 6 bytes and cuts 2, 2, 9 the pieces are bytes 0-1
    // and 2-5.
    for (std::size_t cut : cuts) {
        cut = std::min(cut, bytes.size());
        if (cut > from) Deliver(bytes.substr(from, cut - from));
        from = std::max(from, cut);
    }
    if (from < bytes.size()) Deliver(bytes.substr(from));
    return *this;
}

FakeSocket& FakeSocket::Fail(std::int16_t number, std::string description) {
    return Push({Kind::Fail, {}, number, std::move(description)});
}

FakeSocket& FakeSocket::CloseByPeer() { return Push({Kind::CloseByPeer, {}, 0, {}}); }

FakeSocket& FakeSocket::PlayPop3(int messages) {
    // The greeting follows the accept at once, while each later reply is held until one more
    // SendData. The total size is made up as 1000 per message: 3 messages give "+OK 3 3000".
    return Accept()
        .Deliver("+OK POP3 server ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK Logged in.\r\n")
        .AwaitSend()
        .Deliver("+OK " + std::to_string(messages) + " " + std::to_string(messages * 1000) +
                 "\r\n");
}

FakeSocket& FakeSocket::PlayPop3Refusal(const std::string& replyLine) {
    return Accept()
        .Deliver("+OK POP3 server ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver(replyLine);
}

FakeSocket& FakeSocket::AcceptTls() { return Push({Kind::AcceptTls, {}, 0, {}}); }

FakeSocket& FakeSocket::RefuseTls(std::int16_t number, std::string description) {
    return Push({Kind::RefuseTls, {}, number, std::move(description)});
}

bool FakeSocket::Step() {
    if (m_script.empty()) return false;
    const Action& next = m_script.front();
    // After two Connect calls and one Accept step the counts are 2 and 1, so a second Accept is
    // ready at once; at 1 and 1 it waits and stays in the queue.
    if ((next.kind == Kind::Accept || next.kind == Kind::Refuse) &&
        connectCalls <= m_connectsSeen) {
        return false;
    }
    if (next.kind == Kind::AwaitSend && m_sendCalls <= m_sendsSeen) return false;
    if ((next.kind == Kind::AcceptTls || next.kind == Kind::RefuseTls) &&
        startTlsCalls <= m_startTlsSeen) {
        return false;
    }

    // Taken off the queue before any event is raised, since a handler may push steps or call Step
    // itself and would otherwise meet this one again. `next` refers to the removed element and
    // must not be used from here on.
    Action action = std::move(m_script.front());
    m_script.pop_front();
    switch (action.kind) {
        case Kind::Accept:
            ++m_connectsSeen;
            RaiseConnect();
            break;
        case Kind::Refuse:
            ++m_connectsSeen;
            RaiseError(action.number, action.description);
            break;
        case Kind::AwaitSend:
            ++m_sendsSeen;
            break;
        case Kind::Deliver:
            // As on a real socket, what the peer sends after the program closed
            // the connection never arrives.
            if (m_state == SocketClosed || m_state == SocketError) {
                log.push_back("Dropped " + action.bytes);
            } else {
                Arrive(action.bytes);
            }
            break;
        case Kind::Fail:
            RaiseError(action.number, action.description);
            break;
        case Kind::CloseByPeer:
            // Without an open connection, or after an earlier close by the peer, the step is used
            // up without an event. m_state is left as it is; State() works out the closing state
            // from m_peerClosed and the buffer.
            if (m_state != SocketConnected || m_peerClosed) break;
            m_peerClosed = true;
            CloseEvent.Raise();
            break;
        case Kind::AcceptTls:
            ++m_startTlsSeen;
            SecuringEvent.Raise();
            m_encrypted = true;
            SecureEvent.Raise();
            break;
        case Kind::RefuseTls:
            ++m_startTlsSeen;
            SecuringEvent.Raise();
            RaiseError(action.number, action.description);
            break;
    }
    return true;
}

int FakeSocket::Run(int limit) {
    // Readiness is asked anew each time, because a handler run by one step may connect or send and
    // so release the next.
    int done = 0;
    while (done < limit && Step()) ++done;
    return done;
}

void FakeSocket::RaiseConnect() {
    m_state = SocketConnected;
    m_peerClosed = false;
    // With TLS from the start, encryption is on before ConnectEvent, so its handler already finds
    // IsEncrypted true. SecureEvent is not raised on this path.
    if (m_tlsOnConnect) {
        SecuringEvent.Raise();
        m_encrypted = true;
    }
    ConnectEvent.Raise();
}

void FakeSocket::Arrive(const std::string& bytes) {
    m_received += bytes;
    // Reports all that is waiting, not just this piece: 5 new bytes on top of 10 unread ones give
    // 15.
    DataArrival.Raise(static_cast<std::int32_t>(m_received.size()));
}

void FakeSocket::RaiseError(std::int16_t number, const std::string& description) {
    m_state = SocketError;
    ErrorEvent.Raise(number, description);
}

std::string FakeSocket::SentBytes() const {
    std::string all;
    for (const auto& s : sent) all += s;
    return all;
}

void FakeSocket::SetRemoteHost(const std::string& host) {
    m_remoteHost = host;
    log.push_back("RemoteHost=" + host);
}

void FakeSocket::SetRemotePort(std::int32_t port) {
    m_remotePort = port;
    log.push_back("RemotePort=" + std::to_string(port));
}

void FakeSocket::SetLocalPort(std::int32_t port) {
    m_localPort = port;
    log.push_back("LocalPort=" + std::to_string(port));
}

std::int32_t FakeSocket::State() const {
    // Like the real socket: data the peer sent before closing is read while connected.
    if (m_state == SocketConnected && m_peerClosed && m_received.empty()) return SocketClosing;
    return m_state;
}

void FakeSocket::SetTlsOnConnect(bool on) {
    m_tlsOnConnect = on;
    log.push_back(std::string("TlsOnConnect=") + (on ? "1" : "0"));
}

void FakeSocket::SetPinnedCertificate(const std::string& sha256Hex) {
    m_pinned = sha256Hex;
    log.push_back("Pin=" + sha256Hex);
}

void FakeSocket::StartTls() {
    ++startTlsCalls;
    // Bytes that arrived before the handshake are dropped, so they cannot be read as part of the
    // encrypted stream.
    m_received.clear();
    log.push_back("StartTls");
}

void FakeSocket::Connect() {
    ++connectCalls;
    m_encrypted = false;
    m_state = SocketConnecting;
    m_peerClosed = false;
    m_received.clear();
    log.push_back("Connect " + m_remoteHost + ":" + std::to_string(m_remotePort));
}

void FakeSocket::Close() {
    ++closeCalls;
    m_encrypted = false;
    m_state = SocketClosed;
    m_peerClosed = false;
    m_received.clear();
    log.push_back("Close");
}

void FakeSocket::SendData(const std::string& text) {
    ++m_sendCalls;
    // Converted first, so that both records hold wire bytes. The state is not consulted: a send
    // counts for AwaitSend whatever the state.
    std::string bytes = CodePage::ToAnsi(text);
    log.push_back("Send " + bytes);
    sent.push_back(std::move(bytes));
}

std::string FakeSocket::GetData() {
    log.push_back("GetData");
    std::string bytes = std::move(m_received);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    m_received.clear();
    return CodePage::FromAnsi(bytes);
}

std::string FakeSocket::GetData(std::size_t maxBytes) {
    log.push_back("GetData " + std::to_string(maxBytes));
    // The limit applies to wire bytes, before conversion. Asking for 4 of 10 leaves 6 for the next
    // call.
    const std::size_t n = std::min(maxBytes, m_received.size());
    std::string bytes = m_received.substr(0, n);
    m_received.erase(0, n);
    return CodePage::FromAnsi(bytes);
}

std::string FakeSocket::PeekData() const {
    // Not logged: PeekData is const and a copy changes nothing.
    return CodePage::FromAnsi(m_received);
}

}  // namespace TestSupport
