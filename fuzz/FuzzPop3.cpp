// Arbitrary server bytes, in arbitrary pieces and pauses, fed to a POP3 check
// through the front: once in the clear, once with STLS (the upgrade accepted
// whenever the checker asks for it).
#include <cstdint>
#include <cstddef>

#include "FuzzInput.h"
#include "core/AccountSecurity.h"
#include "mailcheck/CMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

namespace {

void CheckOnce(const std::uint8_t* data, std::size_t size, SecurityMode security) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    CMailCheck check;
    check.AttachSocket(socket);
    check.SetLogin("user", "secret");
    check.SetServer(ServerKind::POP3, "pop.example.org", 110);
    check.SetSecurity(security, "");
    check.Execute();
    socket.RaiseConnect();

    // How many commands had gone out when the connection became secure.
    std::size_t sentBeforeSecure = SIZE_MAX;
    FuzzInput input(data, size);
    std::string piece;
    bool pause = false;
    while (input.Next(piece, pause)) {
        if (pause) platform.AdvanceMs(2000);
        if (socket.State() == SocketConnected) socket.Arrive(piece);
        if (socket.startTlsCalls > 0 && sentBeforeSecure == SIZE_MAX) {
            sentBeforeSecure = socket.sent.size();
            socket.AcceptTls();
            socket.Run();
        }
    }
    platform.AdvanceMs(2000);
    // Whatever came, a finished check has a sound count and a description.
    if (check.Complete() && check.LastEvent() == MMailCheck::LastEventStatus &&
        check.NewMessages() < 0)
        __builtin_trap();
    if (check.Complete() && check.LastEvent() == MMailCheck::LastEventError &&
        check.ErrorDescription().empty()) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < socket.sent.size(); ++i) {
        const std::string& sent = socket.sent[i];
        const bool login = sent == "USER user\r\n" || sent == "PASS secret\r\n";
        if (!login && sent != "STAT\r\n" &&
            !(security == SecurityMode::StartTls && i == 0 && sent == "STLS\r\n"))
            __builtin_trap();
        // With STLS no login leaves before the connection is secure.
        if (security == SecurityMode::StartTls && login && i < sentBeforeSecure) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckOnce(data, size, SecurityMode::None);
    CheckOnce(data, size, SecurityMode::StartTls);
    return 0;
}
