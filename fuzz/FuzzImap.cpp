// Arbitrary server bytes, in arbitrary pieces and pauses, fed to an IMAP
// check through the front, once in the clear and once asking for STARTTLS
// (the first input byte picks which).
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "mailcheck/CMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool startTls = (data[0] & 1) != 0;
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    CMailCheck check;
    check.AttachSocket(socket);
    check.SetLogin("user", "se\"cret");
    check.SetServer(ServerKind::IMAP, "imap.example.org", 143);
    check.SetSecurity(startTls ? SecurityMode::StartTls : SecurityMode::None, "");
    check.SetFolder("Entw\xC3\xBCrfe");
    check.Execute();
    socket.RaiseConnect();

    FuzzInput input(data + 1, size - 1);
    std::string piece;
    bool pause = false;
    while (input.Next(piece, pause)) {
        if (pause) platform.AdvanceMs(2000);
        // The peer finishes any handshake the checker asked for.
        if (socket.startTlsCalls > 0 && !socket.IsEncrypted()) {
            socket.AcceptTls();
            socket.Run();
        }
        if (socket.State() == SocketConnected) socket.Arrive(piece);
    }
    // Whatever came, a finished check has a sound count and a description.
    if (check.Complete() && check.LastEvent() == MMailCheck::LastEventStatus &&
        check.NewMessages() < 0)
        __builtin_trap();
    if (check.Complete() && check.LastEvent() == MMailCheck::LastEventError &&
        check.ErrorDescription().empty())
        __builtin_trap();
    // Nothing but the dialogue's own commands goes out, and with STARTTLS
    // asked for, no credential before the connection is encrypted.
    bool secured = false;
    for (const std::string& line : socket.log) {
        if (line == "StartTls") secured = true;
        if (line.rfind("Send ", 0) != 0) continue;
        const bool credential = line.find("se\\\"cret") != std::string::npos ||
                                line.find("AUTHENTICATE") != std::string::npos ||
                                line.find("LOGIN") != std::string::npos;
        if (startTls && credential && !secured) __builtin_trap();
        if (line.find("Entw&APw-rfe") == std::string::npos &&
            line.find("STATUS") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
