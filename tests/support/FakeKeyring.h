#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Keyring.h"

namespace TestSupport {

// A keyring item's name in tests: "A u@h" for a password's item (account A,
// user u, server h), "A" for an item named by the account alone, else the
// "name=value" pairs joined by ",".
std::string ItemName(const KeyringAttributes& item);

// An in-memory keyring. Requests wait until the test (or the fake platform's
// ProcessEvents, while `answerOnEvents`) answers them, in order; each answer
// applies the request to `items` unless a failure is scripted for its kind.
class FakeKeyring final : public Keyring {
public:
    // Items by ItemName(attributes) -> secret: found by exactly their attributes.
    std::map<std::string, std::string> items;
    std::map<std::string, std::string> labels;  // by ItemName(attributes)
    // Scripted outcomes; Ok means the request works on `items`.
    KeyringStatus storeStatus = KeyringStatus::Ok;
    KeyringStatus readStatus = KeyringStatus::Ok;
    KeyringStatus removeStatus = KeyringStatus::Ok;
    bool answerOnEvents = true;
    // "store A u@h", "read A", "remove A u@h", in the order asked.
    std::vector<std::string> calls;
    // Runs when a request is asked (before it is answered).
    std::function<void(const std::string& call)> onCall;

    void Store(const KeyringAttributes& item, const std::string& label, const std::string& secret,
               Done done) override;
    void Read(const KeyringAttributes& item, ReadDone done) override;
    void Remove(const KeyringAttributes& item, Done done) override;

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
