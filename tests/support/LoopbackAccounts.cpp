/*
 * Fills an account store with just the given accounts, all on the local machine, and saves it.
 */
#include "support/LoopbackAccounts.h"

#include <memory>

#include "core/MAccounts.h"

namespace TestSupport {

bool WriteLoopbackAccounts(const std::string& folder, const std::vector<LoopbackAccount>& accounts) {
    MAccounts::AccountStore store;
    // SaveAccounts takes no folder, so the store is given it here; whatever was loaded is then
    // cleared and does not reach the saved file.
    store.LoadAccounts(folder);
    store.Accounts().clear();
    for (const LoopbackAccount& entry : accounts) {
        auto account = std::make_shared<CAccount>();
        account->Name = entry.name;
        account->ServerType = entry.type;
        account->ServerHost = "127.0.0.1";
        account->ServerPort = entry.port;
        account->Username = entry.user;
        account->Password = entry.password;
        account->Folder = entry.folder;
        store.Accounts().push_back(account);
    }
    return store.SaveAccounts();
}

}  // namespace TestSupport
