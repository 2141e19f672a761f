#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CAccount.h"
#include "core/CSettings.h"

// Every account, in file and status-list order. Whoever keeps an account across
// a nested event loop holds its own shared_ptr: the account may be removed from
// the list meanwhile.
extern std::vector<std::shared_ptr<CAccount>> g_Accounts;
// The store behind accounts.ini, loaded at start-up and reused for the save at exit.
extern CSettings g_AccountStore;

namespace MAccounts {

// Fills g_Accounts from accounts.ini in the data folder. A file naming the same
// account twice loads it once (the first).
void LoadAccounts();
// Rewrites accounts.ini from g_Accounts (passwords scrambled; the file is
// private to the user). False when the write failed (callers need not look).
bool SaveAccounts();

// The first account with exactly that name; with `create`, a missing one is
// appended (port 110, everything else empty) and returned. Null otherwise.
std::shared_ptr<CAccount> FindAccount(const std::string& name, bool create);
// 1-based position of the account with that name; 0 when there is none.
int AccountIndex(const std::string& name);
// Removes the account with that name; the others keep their order.
void DeleteAccount(const std::string& name);
// False when `newName` is taken or no account is named `oldName`.
bool RenameAccount(const std::string& oldName, const std::string& newName);

// Whether a name can be stored in and read back from the accounts file: not
// empty, and without "=" (it would cut the key) or CR (it would end the line).
bool IsValidAccountName(const std::string& name);

}  // namespace MAccounts
