#include "FakeKeyring.h"

#include <utility>

namespace TestSupport {

void FakeKeyring::Ask(const std::string& call, std::function<void()> answer) {
    calls.push_back(call);
    if (onCall) onCall(call);
    m_waiting.push_back(std::move(answer));
}

void FakeKeyring::Store(const std::string& account, const std::string& password, Done done) {
    Ask("store " + account, [this, account, password, done] {
        if (storeStatus == KeyringStatus::Ok) items[account] = password;
        done(storeStatus);
    });
}

void FakeKeyring::Read(const std::string& account, ReadDone done) {
    Ask("read " + account, [this, account, done] {
        if (readStatus != KeyringStatus::Ok) return done(readStatus, std::string());
        const auto it = items.find(account);
        if (it == items.end()) return done(KeyringStatus::NotFound, std::string());
        done(KeyringStatus::Ok, it->second);
    });
}

void FakeKeyring::Remove(const std::string& account, Done done) {
    Ask("remove " + account, [this, account, done] {
        if (removeStatus != KeyringStatus::Ok) return done(removeStatus);
        done(items.erase(account) > 0 ? KeyringStatus::Ok : KeyringStatus::NotFound);
    });
}

bool FakeKeyring::AnswerOne() {
    if (m_waiting.empty()) return false;
    auto answer = std::move(m_waiting.front());
    m_waiting.pop_front();
    answer();
    return true;
}

void FakeKeyring::AnswerAll() {
    while (AnswerOne()) {
    }
}

}  // namespace TestSupport
