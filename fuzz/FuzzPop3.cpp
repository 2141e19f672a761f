// Arbitrary server bytes, in arbitrary pieces and pauses, fed to a POP3 check
// through the front.
#include <cstdint>

#include "FuzzInput.h"
#include "mailcheck/CMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    CMailCheck check;
    check.AttachSocket(socket);
    check.SetLogin("user", "secret");
    check.SetServer(MMailCheck::ServerTypePOP3, "pop.example.org", 110);
    check.Execute();
    socket.RaiseConnect();

    FuzzInput input(data, size);
    std::string piece;
    bool pause = false;
    while (input.Next(piece, pause)) {
        if (pause) platform.AdvanceMs(2000);
        if (socket.State() == SocketConnected) socket.Arrive(piece);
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
    for (const std::string& sent : socket.sent) {
        if (sent != "USER user\r\n" && sent != "PASS secret\r\n" && sent != "STAT\r\n")
            __builtin_trap();
    }
    return 0;
}
