#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CAccount.h"
#include "core/CSettings.h"

// Every account, in file and status-list order. Whoever keeps an account across
// a nested event loop holds its own shared_ptr: the account may be removed from
// the list meanwhile. The list of MAccounts::DefaultStore().
extern std::vector<std::shared_ptr<CAccount>>& g_Accounts;
// The store behind accounts.ini, loaded at start-up and reused for the save at
// exit. The file of MAccounts::DefaultStore().
extern CSettings& g_AccountStore;

namespace MAccounts {

struct KeptFile {
    enum Result {
        NothingToKeep,  // the file gave accounts, was empty, or was kept already
        Kept,           // copied aside to `path`
        Failed,         // could not be copied aside (it is then not written over)
    } result = NothingToKeep;
    std::string path;  // with Kept: the copy, accounts.ini.<YYYYMMDD-HHMMSS>.bak
};

enum class NameCheck {
    Ok,
    Empty,
    BreaksLine,     // holds "=", CR, LF or NUL
    NotInCodePage,  // a character the file's code page (Windows-1252) cannot hold
    Collides,       // written, it would read as another account's name
};

// Whether a name can be stored in and read back from the accounts file: not
// empty, and without "=" (it would cut the key), CR or LF (line ends) or NUL.
bool IsValidAccountName(const std::string& name);

// The accounts of one accounts file: their list, the settings store bound to
// the file, and what its last load found. The programs use DefaultStore()
// through the functions below; a test or a tool may hold stores of its own,
// each on its own folder.
class AccountStore final {
public:
    AccountStore() = default;
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // In file order; a new account is appended.
    constexpr std::vector<std::shared_ptr<CAccount>>& Accounts() { return m_Accounts; }
    const std::vector<std::shared_ptr<CAccount>>& Accounts() const { return m_Accounts; }
    // Bound to the file by LoadAccounts and reused by SaveAccounts.
    constexpr CSettings& File() { return m_File; }
    const CSettings& File() const { return m_File; }

    // Fills the list from accounts.ini in the data folder, in time linear in
    // the file's size. Damaged and hand-edited files lose no usable account:
    // - "Accounts" that is not a whole number (2.5, 1e1, 0x2, -1, empty) reads
    //   as the highest number N of an "AccountN" line naming a usable account;
    // - a listed name the file cannot hold (holding "=", CR, LF) is skipped,
    //   and the lines its keys left, which read back cut at its "=", are ignored;
    // - a name listed twice loads once, as its first listing, with only the
    //   keys on the lines that follow that listing up to the next one.
    // A data folder that is not the user's own, or that others can write to,
    // is not used: the list stays empty and the file is never written
    // (File().LoadState() says Untrusted; MFileSystem::FolderTrustProblem why).
    void LoadAccounts();
    // The same from the accounts.ini of `folder`, whoever's it is (a folder the
    // user named, as ombrel-check --dir takes it, needs no data-folder rule).
    void LoadAccounts(const std::string& folder);
    // Rewrites accounts.ini from the list (passwords scrambled; the file is
    // private to the user). False when the write failed (callers need not
    // look). A file that held something but gave no account is first copied
    // aside (KeepUnreadFile); when that fails, it is not written over.
    bool SaveAccounts();

    // Whether the accounts file LoadAccounts read held something (more than an
    // empty list) but gave no account: a file of another kind, or damaged
    // beyond reading. Saving over it would lose it.
    bool HeldNothingReadable() const { return m_HeldNothingReadable; }
    // Copies an accounts file that HeldNothingReadable() beside itself, once,
    // readable by the user only, named after the local time.
    KeptFile KeepUnreadFile();

    // The first account with exactly that name; with `create`, a missing one is
    // appended (port 110, everything else empty) and returned. Null otherwise.
    std::shared_ptr<CAccount> FindAccount(const std::string& name, bool create);
    // 1-based position of the account with that name; 0 when there is none.
    int AccountIndex(const std::string& name) const;
    // Removes the account with that name; the others keep their order. Its
    // sign-in tokens in the file's folder go with it.
    void DeleteAccount(const std::string& name);
    // False when `newName` is taken or no account is named `oldName`. The
    // sign-in tokens in the file's folder follow the account.
    bool RenameAccount(const std::string& oldName, const std::string& newName);

    // Whether a name may be given to an account (new or renamed). An account
    // of exactly that name is no collision: it is that account.
    NameCheck CheckAccountName(const std::string& name) const;
    // The message that tells the user why a name cannot be used; empty when it can.
    std::string AccountNameProblem(const std::string& name) const;

private:
    void LoadFrom(const std::string& folder, bool mayRead);
    // Another account whose name the file would hold as the same bytes.
    std::shared_ptr<CAccount> WrittenAlike(const std::string& name) const;
    // Moves (to `newName`) or removes (null) the tokens of `oldName`.
    void MoveTokens(const std::string& oldName, const std::string* newName) const;

    std::vector<std::shared_ptr<CAccount>> m_Accounts;
    CSettings m_File;
    // Set by a load that read something but gave no account; cleared once the
    // file was copied aside.
    bool m_HeldNothingReadable = false;
};

// The store of the running program: g_Accounts is its list, g_AccountStore its file.
AccountStore& DefaultStore();

// The program's interface to its accounts: each of these is the
// AccountStore member of the same name on DefaultStore().
void LoadAccounts();
void LoadAccounts(const std::string& folder);
bool SaveAccounts();
bool HeldNothingReadable();
KeptFile KeepUnreadFile();
std::shared_ptr<CAccount> FindAccount(const std::string& name, bool create);
int AccountIndex(const std::string& name);
void DeleteAccount(const std::string& name);
bool RenameAccount(const std::string& oldName, const std::string& newName);
NameCheck CheckAccountName(const std::string& name);
std::string AccountNameProblem(const std::string& name);

}  // namespace MAccounts
