#include "core/MPasswords.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/Keyring.h"
#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MOAuthTokens.h"
#include "core/MSettings.h"
#include "core/DesktopPlatform.h"

namespace MPasswords {

namespace {

using State = CAccount::KeyringState;
using Answer = std::function<void(KeyringStatus, const std::string&)>;

constexpr const char* kUnavailable =
    "The password is in the desktop keyring, which is not available";
constexpr const char* kMissing = "The desktop keyring holds no password for this account";

struct SaveJob {
    bool tell = false;
    int wanted = 0;  // PasswordStorage when the save began
    std::vector<std::shared_ptr<CAccount>> accounts;
    std::vector<std::shared_ptr<CAccount>> movedIn;  // were in the file; the keyring took them
    KeyringStatus storeFailure = KeyringStatus::Ok;
    std::vector<std::string> notStored;
    std::deque<KeyringAttributes> removals;
    KeyringStatus removeFailure = KeyringStatus::Ok;
    std::vector<std::string> notRemoved;  // the accounts whose old items stay
    bool fileFailed = false;
    bool asked = false;  // the keyring was asked to store, or whether it answers
    // The sign-ins that go where PasswordStorage says, and those that stayed.
    std::deque<std::pair<std::string, MOAuthTokens::Place>> tokenMoves;
    std::shared_ptr<MOAuthTokens::TokenLock> tokenLock;
    std::int64_t tokenLockWaitStart = 0;
    std::vector<std::string> tokensNotMoved;
    std::string tokenFailure;
};

struct Module {
    std::uint64_t generation = 0;  // answers of an earlier generation are dropped
    std::map<int, Answer> pending;
    int nextId = 0;
    bool givingUp = false;  // Finish ran out of time: requests fail at once
    bool gaveUp = false;
    // The items this run knows the keyring to hold.
    std::set<KeyringAttributes> items;

    std::deque<std::shared_ptr<CAccount>> readQueue;
    bool reading = false;
    int readRequest = 0;  // the read that is out
    bool readTell = false;
    bool renew = false;  // items under the account's name alone are stored anew
    KeyringStatus readStop = KeyringStatus::Ok;  // the failure that ends a batch of reads
    std::vector<std::shared_ptr<CAccount>> readFailed;

    bool saving = false;
    bool saveQueued = false;
    bool queuedTell = false;

    std::vector<std::string> messages;
    std::unique_ptr<PlatformTimer> messageTimer;
    std::unique_ptr<PlatformTimer> tokenLockPoll;
    std::shared_ptr<SaveJob> tokenLockWaiter;  // a save waiting for the token lock
};

Module& ModuleState() {
    static Module module;
    return module;
}

enum class Request { Store, Read, Remove };

// One request at a time goes out; its answer comes back through `answer`
// unless the module was reset or gave the request up meanwhile.
// Returns the request's id; 0 when it was given up at once.
int Call(Request request, const KeyringAttributes& item, const std::string& label,
         const std::string& password, Answer answer) {
    Module& state = ModuleState();
    if (state.givingUp) {
        answer(KeyringStatus::Locked, std::string());
        return 0;
    }
    const int id = ++state.nextId;
    state.pending.emplace(id, std::move(answer));
    const std::uint64_t generation = state.generation;
    auto deliver = [generation, id](KeyringStatus status, const std::string& text) {
        Module& state = ModuleState();
        if (state.generation != generation) return;
        const auto it = state.pending.find(id);
        if (it == state.pending.end()) return;
        Answer a = std::move(it->second);
        state.pending.erase(it);
        a(status, text);
    };
    Keyring& keyring = GetPlatform().PasswordKeyring();
    switch (request) {
        case Request::Store:
            keyring.Store(item, label, password,
                          [deliver](KeyringStatus s) { deliver(s, std::string()); });
            break;
        case Request::Read:
            keyring.Read(item, deliver);
            break;
        case Request::Remove:
            keyring.Remove(item, [deliver](KeyringStatus s) { deliver(s, std::string()); });
            break;
    }
    return id;
}

// Whether the account's password is in the keyring and not at hand.
bool Unknown(const CAccount& a) {
    return a.PasswordInKeyring && a.Password.empty() && a.Keyring != State::Held;
}

// Whether the keyring holds exactly this account's current password under its
// current name, login and host.
bool HeldAsIs(const CAccount& a) {
    return a.Keyring == State::Held && a.KeyringItem == ItemOf(a) &&
           a.KeyringPassword == a.Password;
}

std::string Label(const CAccount& a) { return "Ombrel: " + a.Name; }

// The account an item is of, for messages.
std::string AccountOf(const KeyringAttributes& item) {
    const auto it = item.find("account");
    return it != item.end() ? it->second : std::string();
}

std::string Reason(KeyringStatus status) {
    if (ModuleState().gaveUp) return "the keyring did not answer in time";
    return KeyringStatusText(status);
}

std::string List(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += "\"" + name + "\"";
    }
    return out;
}

void ShowMessages() {
    std::vector<std::string> messages;
    messages.swap(ModuleState().messages);
    for (const std::string& text : messages) {
        MessageBoxRequest box;
        box.title = "Ombrel";
        box.text = text;
        box.buttons = MessageBoxButtons::OK;
        box.icon = MessageBoxIcon::Warning;
        box.defaultButton = MessageBoxResult::OK;
        ShowMessageBox(box);
    }
}

// Shown from a timer of its own: never from inside a keyring answer, which
// may come in the middle of the keyring library's own work.
void Tell(std::string text) {
    Module& state = ModuleState();
    state.messages.push_back(std::move(text));
    if (!state.messageTimer) state.messageTimer = GetPlatform().CreateTimer();
    if (!state.messageTimer->Active()) state.messageTimer->Start(0, false, [] { ShowMessages(); });
}

// --- reads -------------------------------------------------------------------

void NextRead();
void ReadEnded();

bool ReadsUnderWay() {
    const Module& state = ModuleState();
    return state.reading || !state.readQueue.empty();
}

// A save waits for the reads under way: what they bring decides where each
// password goes, and a locked keyring prompts only once.
void StartQueuedSave() {
    Module& state = ModuleState();
    if (!state.saveQueued || state.saving || ReadsUnderWay()) return;
    state.saveQueued = false;
    const bool tell = state.queuedTell;
    state.queuedTell = false;
    Save(tell);
}

// Answers the read that is out, and every queued one, as failed.
void GiveUpReads() {
    Module& state = ModuleState();
    if (!ReadsUnderWay()) return;
    state.readStop = KeyringStatus::Locked;
    const auto it = state.pending.find(state.readRequest);
    if (state.reading && it != state.pending.end()) {
        Answer a = std::move(it->second);
        state.pending.erase(it);
        a(KeyringStatus::Locked, std::string());
    } else if (!state.reading) {
        NextRead();
    }
}

void EndReads() {
    Module& state = ModuleState();
    std::vector<std::string> unavailable;
    std::vector<std::string> missing;
    KeyringStatus stop = state.readStop;
    for (const auto& a : state.readFailed) {
        (a->KeyringFailure == KeyringStatus::NotFound ? missing : unavailable).push_back(a->Name);
    }
    if (state.readTell && (!unavailable.empty() || !missing.empty())) {
        std::string text;
        if (unavailable.size() == 1) {
            text = "The password of " + List(unavailable) +
                   " is in the desktop keyring, which is not available (" + Reason(stop) +
                   ").\r\n\r\nIts check fails until it is; the password stays in the keyring.";
        } else if (!unavailable.empty()) {
            text = "The passwords of these accounts are in the desktop keyring, which is not "
                   "available (" + Reason(stop) + "): " + List(unavailable) +
                   ".\r\n\r\nTheir checks fail until it is; their passwords stay in the keyring.";
        }
        if (!missing.empty()) {
            if (!text.empty()) text += "\r\n\r\n";
            text += "The desktop keyring holds no password for these accounts: " + List(missing) +
                    ".\r\n\r\nEnter their passwords again in the account editor.";
        }
        Tell(text);
    }
    state.readFailed.clear();
    state.readStop = KeyringStatus::Ok;
    state.readTell = false;
    StartQueuedSave();
}

void Read(const std::shared_ptr<CAccount>& account, const KeyringAttributes& item);

// A password found under the account's name alone is stored anew under the
// account's name, login and host, and only then is the old item removed; a
// write that fails leaves it where it was (a later save moves it).
void Renew(const std::shared_ptr<CAccount>& account) {
    const KeyringAttributes old = account->KeyringItem;
    const KeyringAttributes item = ItemOf(*account);
    const std::string password = account->KeyringPassword;
    // Given up like a read when the process ends meanwhile.
    ModuleState().readRequest =
        Call(Request::Store, item, Label(*account), password,
             [account, old, item, password](KeyringStatus status, const std::string&) {
                 if (status != KeyringStatus::Ok) return ReadEnded();
                 Module& state = ModuleState();
                 state.items.insert(item);
                 if (account->Keyring == State::Held && account->KeyringItem == old)
                     account->KeyringItem = item;
                 state.readRequest = Call(
                     Request::Remove, old, std::string(), std::string(),
                     [old](KeyringStatus removed, const std::string&) {
                         if (removed == KeyringStatus::Ok || removed == KeyringStatus::NotFound)
                             ModuleState().items.erase(old);
                         ReadEnded();
                     });
             });
}

void Read(const std::shared_ptr<CAccount>& account, const KeyringAttributes& item) {
    Module& state = ModuleState();
    state.reading = true;
    state.readRequest =
        Call(Request::Read, item, std::string(), std::string(),
             [account, item](KeyringStatus status, const std::string& password) {
                 Module& state = ModuleState();
                 if (status == KeyringStatus::Ok) {
                     account->Keyring = State::Held;
                     account->KeyringItem = item;
                     account->KeyringPassword = password;
                     account->KeyringFailure = KeyringStatus::Ok;
                     state.items.insert(item);
                     // A password typed into the editor meanwhile is the newer one.
                     if (account->Password.empty()) account->Password = password;
                     if (state.renew && item != ItemOf(*account)) return Renew(account);
                     return ReadEnded();
                 }
                 state.items.erase(item);
                 // An item from an earlier version, named by the account alone;
                 // looked for only once the account's own item is known to be
                 // missing.
                 if (status == KeyringStatus::NotFound && item == ItemOf(*account)) {
                     return Read(account, NameOnlyItem(account->Name));
                 }
                 account->Keyring = State::Unreadable;
                 account->KeyringFailure = status;
                 if (status == KeyringStatus::NotFound) account->KeyringItem = ItemOf(*account);
                 state.readFailed.push_back(account);
                 if (status != KeyringStatus::NotFound) state.readStop = status;
                 ReadEnded();
             });
}

void ReadEnded() {
    ModuleState().reading = false;
    NextRead();
}

void NextRead() {
    Module& state = ModuleState();
    if (state.reading) return;
    while (!state.readQueue.empty()) {
        const std::shared_ptr<CAccount> account = state.readQueue.front();
        state.readQueue.pop_front();
        if (account->Keyring != State::Reading) continue;
        if (state.readStop != KeyringStatus::Ok) {
            // The keyring is not there or stays locked: asking again for every
            // account would only prompt again for every account.
            account->Keyring = State::Unreadable;
            account->KeyringFailure = state.readStop;
            state.readFailed.push_back(account);
            continue;
        }
        Read(account, account->KeyringItem);
        return;
    }
    EndReads();
}

void Enqueue(const std::shared_ptr<CAccount>& account) {
    account->Keyring = State::Reading;
    ModuleState().readQueue.push_back(account);
}

// A keyring whose requests go through Call: one at a time with the passwords'
// and given up with them when the process ends.
class QueuedKeyring final : public Keyring {
public:
    void Store(const KeyringAttributes& item, const std::string& label, const std::string& secret,
               Done done) override {
        Call(Request::Store, item, label, secret,
             [done](KeyringStatus status, const std::string&) { done(status); });
    }
    void Read(const KeyringAttributes& item, ReadDone done) override {
        Call(Request::Read, item, std::string(), std::string(), std::move(done));
    }
    void Remove(const KeyringAttributes& item, Done done) override {
        Call(Request::Remove, item, std::string(), std::string(),
             [done](KeyringStatus status, const std::string&) { done(status); });
    }
};

QueuedKeyring& Queued() {
    static QueuedKeyring keyring;
    return keyring;
}

// --- the save ------------------------------------------------------------------

void StoreNext(const std::shared_ptr<SaveJob>& job, std::size_t i);

void EndSave(const std::shared_ptr<SaveJob>& job);
void RemoveNext(const std::shared_ptr<SaveJob>& job);

void WriteFiles(const std::shared_ptr<SaveJob>& job) {
    Module& state = ModuleState();
    const bool storeFailed = job->storeFailure != KeyringStatus::Ok;
    for (const auto& a : g_Accounts) {
        if (Unknown(*a)) continue;  // its password stays in the keyring, unread
        a->PasswordInKeyring = job->wanted == 1 && !a->Password.empty() && HeldAsIs(*a);
    }
    if (storeFailed && job->wanted == 1) {
        // A move that failed half-way is undone: the passwords it had taken out
        // of the file stay in the file.
        for (const auto& a : job->movedIn) a->PasswordInKeyring = false;
        const bool any = std::any_of(g_Accounts.begin(), g_Accounts.end(),
                                     [](const auto& a) { return a->PasswordInKeyring; });
        if (!any) MSettings::SetOption(OptionId::PasswordStorage, 0);
    }

    job->fileFailed = !MAccounts::SaveAccounts();
    MSettings::SaveOptions();
    if (job->fileFailed) {
        // The old file still names the old places; every item stays for it.
        EndSave(job);
        return;
    }

    std::set<KeyringAttributes> used;
    for (const auto& a : g_Accounts) {
        if (a->PasswordInKeyring) used.insert(a->KeyringItem);
    }
    for (const KeyringAttributes& item : state.items) {
        if (used.count(item) == 0) job->removals.push_back(item);
    }
    RemoveNext(job);
}

void RemoveNext(const std::shared_ptr<SaveJob>& job) {
    while (!job->removals.empty()) {
        const KeyringAttributes item = job->removals.front();
        job->removals.pop_front();
        if (job->removeFailure != KeyringStatus::Ok) {
            job->notRemoved.push_back(AccountOf(item));
            continue;
        }
        Call(Request::Remove, item, std::string(), std::string(),
             [job, item](KeyringStatus status, const std::string&) {
                 if (status == KeyringStatus::Ok || status == KeyringStatus::NotFound) {
                     ModuleState().items.erase(item);
                     for (const auto& a : g_Accounts) {
                         if (!a->PasswordInKeyring && a->KeyringItem == item) {
                             a->Keyring = State::None;
                             a->KeyringItem.clear();
                             a->KeyringPassword.clear();
                         }
                     }
                 } else {
                     job->removeFailure = status;
                     job->notRemoved.push_back(AccountOf(item));
                 }
                 RemoveNext(job);
             });
        return;
    }
    EndSave(job);
}

void StoreNext(const std::shared_ptr<SaveJob>& job, std::size_t i) {
    for (; i < job->accounts.size(); ++i) {
        const std::shared_ptr<CAccount> account = job->accounts[i];
        if (job->wanted != 1 || Unknown(*account) || account->Password.empty() ||
            HeldAsIs(*account))
            continue;
        if (job->storeFailure != KeyringStatus::Ok) {
            job->notStored.push_back(account->Name);
            continue;
        }
        const std::string name = account->Name;
        const KeyringAttributes item = ItemOf(*account);
        const std::string password = account->Password;
        const bool wasInFile = !account->PasswordInKeyring;
        job->asked = true;
        Call(Request::Store, item, Label(*account), password,
             [job, i, account, name, item, password, wasInFile](KeyringStatus status,
                                                                const std::string&) {
                 if (status == KeyringStatus::Ok) {
                     // An item under an earlier name, login or host is no
                     // longer used: the removals after the file write take it.
                     account->Keyring = State::Held;
                     account->KeyringItem = item;
                     account->KeyringPassword = password;
                     account->KeyringFailure = KeyringStatus::Ok;
                     ModuleState().items.insert(item);
                     if (wasInFile) job->movedIn.push_back(account);
                 } else {
                     job->storeFailure = status;
                     job->notStored.push_back(name);
                 }
                 StoreNext(job, i + 1);
             });
        return;
    }
    // Nothing to move (no account yet, or none with a password): the keyring
    // is asked all the same whether it answers, so that the box, ticked where
    // none runs, says so at once rather than being off again at the exit.
    // (An account whose password the keyring holds, read or not, has had its answer.)
    const bool held = std::any_of(g_Accounts.begin(), g_Accounts.end(), [](const auto& a) {
        return a->PasswordInKeyring || a->Keyring == State::Held;
    });
    if (job->tell && job->wanted == 1 && !job->asked && !held) {
        job->asked = true;
        Call(Request::Read, {{"kind", "ombrel-availability"}}, std::string(), std::string(),
             [job](KeyringStatus status, const std::string&) {
                 if (status != KeyringStatus::Ok && status != KeyringStatus::NotFound) {
                     job->storeFailure = status;
                 }
                 WriteFiles(job);
             });
        return;
    }
    WriteFiles(job);
}

// --- the sign-in tokens ------------------------------------------------------------

std::string TokenFolder() { return MFileSystem::GetPath(g_AccountStore.Filename()); }

void MoveNextTokens(const std::shared_ptr<SaveJob>& job) {
    if (job->tokenMoves.empty() || !job->tokenFailure.empty()) {
        // The keyring has answered for the tokens: no need to ask whether it answers.
        if (job->wanted == 1 && job->tokenFailure.empty()) job->asked = true;
        for (const auto& move : job->tokenMoves) job->tokensNotMoved.push_back(move.first);
        job->tokenMoves.clear();
        job->tokenLock.reset();  // lets go of the lock
        return StoreNext(job, 0);
    }
    const auto [name, place] = job->tokenMoves.front();
    job->tokenMoves.pop_front();
    MOAuthTokens::Move(
        TokenFolder(), name, place,
        [job, name = name](const std::string& error) {
            if (!error.empty()) {
                job->tokenFailure = error;
                job->tokensNotMoved.push_back(name);
            }
            MoveNextTokens(job);
        },
        &Queued());
}

void WaitForTokenLock(const std::shared_ptr<SaveJob>& job) {
    Module& state = ModuleState();
    const auto stopWaiting = [&state] {
        if (state.tokenLockPoll) state.tokenLockPoll->Stop();
        state.tokenLockWaiter.reset();
    };
    if (job->tokenLock->TryLock()) {
        stopWaiting();
        return MoveNextTokens(job);
    }
    Platform& platform = GetPlatform();
    // Its holder keeps it for one refresh request at most.
    if (state.givingUp ||
        platform.TickCount() - job->tokenLockWaitStart > MOAuthTokens::RefreshTimeoutMs + 2000) {
        stopWaiting();
        job->tokenFailure = "The sign-in tokens stay locked by another program (" +
                            MOAuthTokens::LockPath(TokenFolder()) + ")";
        return MoveNextTokens(job);
    }
    state.tokenLockWaiter = job;
    if (!state.tokenLockPoll) state.tokenLockPoll = platform.CreateTimer();
    if (!state.tokenLockPoll->Active()) {
        state.tokenLockPoll->Start(50, true, [] {
            if (const std::shared_ptr<SaveJob> waiter = ModuleState().tokenLockWaiter)
                WaitForTokenLock(waiter);
        });
    }
}

// The sign-in tokens follow the passwords: into the keyring with 1 (each under
// its account's name, login and host, as its password), into oauth-tokens.ini
// with 0. Under the token lock, before the passwords move; waiting for the
// lock never holds up the window.
void MoveTokens(const std::shared_ptr<SaveJob>& job) {
    const std::string folder = TokenFolder();
    if (g_AccountStore.Filename().empty() ||
        !MFileSystem::FileExists(MOAuthTokens::StorePath(folder)))
        return StoreNext(job, 0);
    const auto places = MOAuthTokens::Places(folder);
    for (const auto& a : job->accounts) {
        const auto it = places.find(a->Name);
        if (it == places.end() || it->second.kind == MOAuthTokens::Place::Nowhere) continue;
        const MOAuthTokens::Place wanted =
            job->wanted == 1 ? MOAuthTokens::KeyringPlace(ItemOf(*a))
                             : MOAuthTokens::Place{MOAuthTokens::Place::File, {}};
        if (it->second != wanted) job->tokenMoves.emplace_back(a->Name, wanted);
        // Tokens the keyring took before: it has had its answer, as for passwords.
        if (it->second.kind == MOAuthTokens::Place::Keyring) job->asked = true;
    }
    if (job->tokenMoves.empty()) return StoreNext(job, 0);
    job->tokenLock = std::make_shared<MOAuthTokens::TokenLock>(folder);
    job->tokenLockWaitStart = GetPlatform().TickCount();
    WaitForTokenLock(job);
}

void EndSave(const std::shared_ptr<SaveJob>& job) {
    Module& state = ModuleState();
    std::vector<std::string> parts;
    if (job->storeFailure != KeyringStatus::Ok) {
        const bool any = std::any_of(g_Accounts.begin(), g_Accounts.end(),
                                     [](const auto& a) { return a->PasswordInKeyring; });
        const std::string failed =
            "Passwords could not be moved to the keyring: " + Reason(job->storeFailure);
        if (!any) {
            parts.push_back(failed +
                            "\r\n\r\nThey stay in accounts.ini, and \"keep passwords in the "
                            "desktop keyring\" is off.");
        } else {
            parts.push_back(failed + "\r\n\r\nThese stay in accounts.ini until a later save: " +
                            List(job->notStored) + ".");
        }
    }
    if (job->wanted == 0) {
        std::vector<std::string> stay;
        KeyringStatus why = KeyringStatus::NoService;
        for (const auto& a : g_Accounts) {
            if (!a->PasswordInKeyring) continue;
            if (stay.empty() && a->Keyring == State::Unreadable) why = a->KeyringFailure;
            stay.push_back(a->Name);
        }
        if (!stay.empty()) {
            parts.push_back("These passwords stay in the desktop keyring, which is not available (" +
                            Reason(why) + "); they move into accounts.ini at a later save once "
                            "it is: " + List(stay) + ".");
        }
    }
    if (!job->tokensNotMoved.empty()) {
        parts.push_back(job->tokenFailure + ". These sign-ins stay " +
                        (job->wanted == 1 ? "out of the keyring" : "in the keyring") +
                        " until a later save moves them: " + List(job->tokensNotMoved) + ".");
    }
    if (!job->notRemoved.empty()) {
        parts.push_back("The desktop keyring still holds the passwords saved for " +
                        List(job->notRemoved) + " (" + Reason(job->removeFailure) +
                        "); a later save removes them.");
    }
    if (job->tell && !parts.empty()) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : "\r\n\r\n") + part;
        Tell(text);
    }
    state.saving = false;
    StartQueuedSave();
}

}  // namespace

KeyringAttributes ItemOf(const CAccount& account) {
    return PasswordItem(account.Name, account.Username, account.ServerHost);
}

void ReadKeyringPasswords(bool tell, bool renew) {
    Module& state = ModuleState();
    state.renew = renew;
    for (const auto& a : g_Accounts) {
        if (!a->PasswordInKeyring) continue;
        state.items.insert(a->KeyringItem);
        if (a->Keyring == State::NotRead) Enqueue(a);
    }
    state.readTell = state.readTell || tell;
    NextRead();
}

void RetryUnavailable() {
    for (const auto& a : g_Accounts) {
        if (Unknown(*a) && a->Keyring == State::Unreadable &&
            a->KeyringFailure == KeyringStatus::NoService) {
            Enqueue(a);
        }
    }
    NextRead();
}

void Save(bool tell) {
    Module& state = ModuleState();
    if (state.saving || ReadsUnderWay()) {
        state.saveQueued = true;
        state.queuedTell = state.queuedTell || tell;
        return;
    }
    state.saving = true;
    auto job = std::make_shared<SaveJob>();
    job->tell = tell;
    job->wanted = MSettings::GetOption(OptionId::PasswordStorage);
    job->accounts = g_Accounts;
    MoveTokens(job);
}

bool Busy() {
    const Module& state = ModuleState();
    return state.saving || state.reading || !state.readQueue.empty() || MOAuthTokens::Busy();
}

bool Finish(int timeoutMs, bool waitForReads) {
    Module& state = ModuleState();
    Platform& platform = GetPlatform();
    if (!waitForReads) {
        // Nothing a read brings changes the files; a save waiting for it starts now.
        state.gaveUp = true;
        GiveUpReads();
    }
    const std::int64_t start = platform.TickCount();
    while (Busy() && platform.TickCount() - start < timeoutMs) platform.ProcessEvents(50);
    const bool answered = !Busy();
    if (!answered) {
        state.givingUp = true;
        state.gaveUp = true;
        if (const std::shared_ptr<SaveJob> waiter = state.tokenLockWaiter) WaitForTokenLock(waiter);
        while (!state.pending.empty()) {
            auto it = state.pending.begin();
            Answer a = std::move(it->second);
            state.pending.erase(it);
            a(KeyringStatus::Locked, std::string());
        }
        state.givingUp = false;
    }
    // Whoever waits here is ending: a message box now could hold up a logout.
    if (state.messageTimer) state.messageTimer->Stop();
    state.messages.clear();
    state.gaveUp = false;
    return answered;
}

std::string UnavailableText(const CAccount& account) {
    if (!Unknown(account)) return std::string();
    if (account.Keyring == State::Unreadable && account.KeyringFailure == KeyringStatus::NotFound) {
        return kMissing;
    }
    return kUnavailable;
}

bool Reading(const CAccount& account) {
    return Unknown(account) && account.Keyring == State::Reading;
}

void Reset() {
    Module& state = ModuleState();
    const std::uint64_t generation = state.generation + 1;
    state = Module();
    state.generation = generation;
}

}  // namespace MPasswords
