/*
 * Sets up the state a dialog test starts from: the fake platform is pointed at the in-memory
 * registry, and the global accounts and options are emptied both before and after the test, so
 * that nothing passes through these globals into the next one.
 */
#include "DialogFixture.h"

#include "core/MAccounts.h"
#include "core/MRegistry.h"
#include "core/MSettings.h"

// The header declares the guard last, so it is destroyed first, while the platform it refers to
// still exists.
DialogTest::DialogTest() : m_guard(m_platform) {
    m_platform.registry = &m_registry;
    m_platform.executableFolder = "/usr/lib/ombrel";
    g_Accounts.clear();
    g_OptionStore.ClearSettings();
}

DialogTest::~DialogTest() {
    g_Accounts.clear();
    g_OptionStore.ClearSettings();
}

void DialogTest::RegisterMailProgram(const std::string& name, const std::string& command,
                                     RegType type) {
    m_registry.Put(RegRoot::LocalMachine,
                   std::string(MRegistry::kMailClientsKey) + name + MRegistry::kOpenCommandSuffix,
                   {"", type, command});
}

std::shared_ptr<CAccount> DialogTest::AddAccount(const std::string& name) {
    return MAccounts::FindAccount(name, true);
}

std::vector<std::string> DialogTest::AccountNames() {
    std::vector<std::string> names;
    for (const auto& account : g_Accounts) names.push_back(account->Name);
    return names;
}

void DialogTest::ShowPasswords(bool shown) {
    MSettings::SetOption(OptionId::ShowPassword, shown ? 1 : 0);
}
