#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Keyring.h"

namespace TestSupport {

// An in-memory keyring. Requests wait until the test (or the fake platform's
// ProcessEvents, while `answerOnEvents`) answers them, in order; each answer
// applies the request to `items` unless a failure is scripted for its kind.
class FakeKeyring final : public Keyring {
public:
    std::map<std::string, std::string> items;  // account -> password
    // Scripted outcomes; Ok means the request works on `items`.
    KeyringStatus storeStatus = KeyringStatus::Ok;
    KeyringStatus readStatus = KeyringStatus::Ok;
    KeyringStatus removeStatus = KeyringStatus::Ok;
    bool answerOnEvents = true;
    // "store A", "read A", "remove A", in the order asked.
    std::vector<std::string> calls;
    // Runs when a request is asked (before it is answered).
    std::function<void(const std::string& call)> onCall;

    void Store(const std::string& account, const std::string& password, Done done) override;
    void Read(const std::string& account, ReadDone done) override;
    void Remove(const std::string& account, Done done) override;

    // Requests asked and not answered yet.
    std::size_t Waiting() const { return m_waiting.size(); }
    // Answers the oldest waiting request; false when none waits.
    bool AnswerOne();
    void AnswerAll();

private:
    void Ask(const std::string& call, std::function<void()> answer);
    std::deque<std::function<void()>> m_waiting;
};

}  // namespace TestSupport
