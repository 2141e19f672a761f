#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mailcheck/SocketControl.h"

namespace TestSupport {

// A socket that plays a scripted peer and records everything the program
// does with it. The script is a queue of steps, performed in order by Step()
// or Run(); a step that waits (for the program's next Connect or SendData)
// holds up the steps behind it. Events are raised only from Step/Run or the
// Raise*/Arrive* calls, never from inside a call the program makes, as the
// real socket does. Wire data is given and recorded as Windows-1252 bytes.
//
//   FakeSocket s;
//   s.Accept().Deliver("+OK ready\r\n").AwaitSend().Deliver("+OK\r\n");
//   check.Execute();  s.Run();  EXPECT_EQ(s.sent[0], "USER bob\r\n");
class FakeSocket final : public SocketControl {
public:
    FakeSocket() = default;

    // --- script: what the peer does, in order --------------------------------
    // Waits for the program's next Connect, then raises ConnectEvent.
    FakeSocket& Accept();
    // Waits for the program's next Connect, then raises ErrorEvent.
    FakeSocket& Refuse(std::int16_t number = WsaConnectionRefused,
                       std::string description = "Connection is forcefully rejected");
    // Waits until the program has sent once more (one SendData call).
    FakeSocket& AwaitSend();
    // Data arrives: appended to the received bytes, then DataArrival. Dropped
    // (logged as "Dropped <bytes>") when the program has closed the socket.
    FakeSocket& Deliver(std::string bytes);
    // The same data in pieces of at most `chunk` bytes, one arrival each.
    FakeSocket& DeliverInChunks(const std::string& bytes, std::size_t chunk);
    // The same data cut at the given offsets (ascending), one arrival per piece.
    FakeSocket& DeliverSplitAt(const std::string& bytes, const std::vector<std::size_t>& cuts);
    // A socket failure: ErrorEvent with number and description.
    FakeSocket& Fail(std::int16_t number, std::string description);
    // The peer closes its side: CloseEvent (once per connection); State leaves
    // 7 once the data is taken.
    FakeSocket& CloseByPeer();
    // Waits for the program's next StartTls, then SecuringEvent and SecureEvent.
    FakeSocket& AcceptTls();
    // Waits for the program's next StartTls, then SecuringEvent and ErrorEvent.
    FakeSocket& RefuseTls(std::int16_t number = SocketTlsHandshakeFailed,
                          std::string description = "The TLS handshake failed");
    // A whole POP3 server side for one check that finds `messages` messages:
    // accept, greeting, then a positive reply to each of USER, PASS and STAT.
    FakeSocket& PlayPop3(int messages);
    // A POP3 server that refuses the password with this reply line.
    FakeSocket& PlayPop3Refusal(
        const std::string& replyLine = "-ERR [AUTH] Authentication failed.\r\n");

    // --- running the script ---------------------------------------------------
    // Performs the next step if it is ready; false when it waits or none is left.
    bool Step();
    // Performs ready steps until one waits or none is left; returns how many ran.
    int Run(int limit = 100000);
    bool ScriptDone() const { return m_script.empty(); }
    std::size_t StepsLeft() const { return m_script.size(); }

    // --- driving by hand (raised at once) --------------------------------------
    void RaiseConnect();
    void Arrive(const std::string& bytes);
    void RaiseError(std::int16_t number, const std::string& description);

    // --- records -----------------------------------------------------------------
    // Every SendData, as the bytes that went on the wire.
    std::vector<std::string> sent;
    // Every operation in order: "RemoteHost=h", "RemotePort=110", "LocalPort=0",
    // "Connect h:110", "Close", "Send <bytes>", "GetData", "GetData 12".
    std::vector<std::string> log;
    int connectCalls = 0;
    int startTlsCalls = 0;
    // What PeerCertificateSha256 answers.
    std::string peerCertificate;
    int closeCalls = 0;
    // All bytes sent, run together.
    std::string SentBytes() const;
    // The received bytes not yet taken.
    const std::string& Waiting() const { return m_received; }

    // SocketControl
    std::string RemoteHost() const override { return m_remoteHost; }
    void SetRemoteHost(const std::string& host) override;
    std::int32_t RemotePort() const override { return m_remotePort; }
    void SetRemotePort(std::int32_t port) override;
    std::int32_t LocalPort() const override { return m_localPort; }
    void SetLocalPort(std::int32_t port) override;
    std::int32_t State() const override;
    void Connect() override;
    void Close() override;
    void SendData(const std::string& text) override;
    std::string GetData() override;
    std::string GetData(std::size_t maxBytes) override;
    std::string PeekData() const override;
    bool TlsOnConnect() const override { return m_tlsOnConnect; }
    void SetTlsOnConnect(bool on) override;
    std::string PinnedCertificate() const override { return m_pinned; }
    void SetPinnedCertificate(const std::string& sha256Hex) override;
    void StartTls() override;
    bool IsEncrypted() const override { return m_encrypted && m_state == SocketConnected; }
    std::string PeerCertificateSha256() const override { return peerCertificate; }

private:
    enum class Kind { Accept, Refuse, AwaitSend, Deliver, Fail, CloseByPeer, AcceptTls, RefuseTls };
    struct Action {
        Kind kind;
        std::string bytes;
        std::int16_t number = 0;
        std::string description;
    };
    FakeSocket& Push(Action action);

    std::deque<Action> m_script;
    std::string m_remoteHost;
    std::int32_t m_remotePort = 0;
    std::int32_t m_localPort = 0;
    std::int32_t m_state = SocketClosed;
    bool m_peerClosed = false;
    std::string m_received;
    int m_connectsSeen = 0;  // Connect calls consumed by Accept/Refuse steps
    int m_sendsSeen = 0;     // SendData calls consumed by AwaitSend steps
    int m_sendCalls = 0;
    int m_startTlsSeen = 0;  // StartTls calls consumed by AcceptTls/RefuseTls steps
    bool m_tlsOnConnect = false;
    bool m_encrypted = false;
    std::string m_pinned;
};

}  // namespace TestSupport
