#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "core/MemoryRegistry.h"
#include "core/Platform.h"
#include "support/FakePlatform.h"

// A fake platform with an in-memory registry, empty accounts and options, for
// the tests of the dialogs.
class DialogTest : public ::testing::Test {
protected:
    DialogTest();
    ~DialogTest() override;

    // Registers a mail program as the registry lists it.
    void RegisterMailProgram(const std::string& name, const std::string& command,
                             RegType type = RegType::Sz);
    // Appends an account to g_Accounts.
    std::shared_ptr<CAccount> AddAccount(const std::string& name);
    // The names in g_Accounts, in order.
    static std::vector<std::string> AccountNames();
    void ShowPasswords(bool shown);

    TestSupport::FakePlatform m_platform;
    MemoryRegistry m_registry;

private:
    PlatformGuard m_guard;
};
