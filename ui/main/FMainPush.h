#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/CAccount.h"
#include "core/Event.h"
#include "mailcheck/PushConnection.h"
#include "ui/main/FMain.h"

// One account's push connection in the main window, and what it reported
// while nothing could be shown (a check running, the accounts manager open).
struct FMain::PushEntry {
    std::weak_ptr<CAccount> account;
    std::unique_ptr<PushConnection> connection;
    Event<std::int16_t>::Subscription countSub;
    Event<const std::string&>::Subscription errorSub;
    std::optional<std::int16_t> pendingCount;
    std::optional<std::string> pendingError;
    // The cycle check waits for these.
    std::optional<std::int16_t> checkCount;
    std::optional<std::string> checkError;
};
