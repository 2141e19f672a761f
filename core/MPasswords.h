#pragma once

#include <string>

#include "core/CAccount.h"

// Where the account passwords are kept: scrambled in accounts.ini (the option
// PasswordStorage 0) or in the desktop keyring (1), and moving them between the
// two without ever losing one. The keyring answers asynchronously; everything
// here returns at once and carries on as the answers come, on the user-interface
// thread. Keyring requests go one at a time, so a locked keyring prompts once.
namespace MPasswords {

// The keyring item of the account's password: its name, login and host as
// they stand. Items of other secrets of the account add an attribute ("kind").
KeyringAttributes ItemOf(const CAccount& account);

// After LoadAccounts: asks the keyring for the password of every account whose
// password is there, found by the account's name, login and host (so another
// accounts file naming the account, but another login or server, gets nothing).
// An item from an earlier version, named by the account alone, is read when
// the account has no item of its own; with `renew` it is then stored anew
// under the three at once (the old item removed after).
// When some cannot be read, `tell` shows one message once every read has
// answered; those accounts keep their place in the keyring.
void ReadKeyringPasswords(bool tell, bool renew = true);
// Asks again, without a message, for the passwords that could not be read
// because no keyring service ran (it may have started since).
void RetryUnavailable();

// Writes both files, with each password where PasswordStorage says: with 1 the
// keyring takes each password still in the file (and each changed one, or one
// whose account's name, login or host changed) first and only then does the
// file leave it out;
// with 0 the file takes them first and only then are the keyring items removed.
// The items of renamed and deleted accounts are moved and removed likewise. A
// failure gets one message (with `tell`), leaves the passwords where they were
// and sets PasswordStorage to where they are. A save asked for while one runs
// follows it.
void Save(bool tell);

// Whether keyring reads or a save are under way (or sign-in items are being removed).
bool Busy();
// For a process that is ending: processes events until the save (and, with
// `waitForReads`, every read) has ended, or at most timeoutMs; then what still
// waits for the keyring is given up as failed (a write given up keeps its
// password in the file, a read its account's password in the keyring) and the
// files are written. Messages not shown yet are dropped. False when a wait ran out.
bool Finish(int timeoutMs, bool waitForReads = true);

// The error for a check of the account when its password is in the keyring and
// has not come from it; empty when the password is at hand.
std::string UnavailableText(const CAccount& account);
// Whether the account's password is on its way from the keyring.
bool Reading(const CAccount& account);

// Forgets every request and item (start-up, tests).
void Reset();

}  // namespace MPasswords
