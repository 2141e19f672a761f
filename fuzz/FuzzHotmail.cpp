// Arbitrary server bytes, in arbitrary pieces, fed to a Hotmail check through
// the front; every reconnection the checker asks for is accepted.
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
    check.SetServer(ServerKind::Hotmail, "", 0);
    check.Execute();

    int accepted = 0;
    FuzzInput input(data, size);
    std::string piece;
    bool pause = false;
    while (input.Next(piece, pause)) {
        if (socket.connectCalls > accepted) {
            accepted = socket.connectCalls;
            socket.RaiseConnect();
        }
        // Now and then data on a closed socket, which the checker must refuse.
        if (socket.State() == SocketConnected || pause) socket.Arrive(piece);
        if (socket.connectCalls > 50) break;
    }
    if (check.Complete() && check.LastEvent() == MMailCheck::LastEventStatus &&
        check.NewMessages() < 0)
        __builtin_trap();
    return 0;
}
