/*
 * Implements a keyring whose requests do nothing when asked: each is noted in `calls` and queued
 * as a closure, and takes effect only when it is answered. Answers run oldest first, change the
 * in-memory items and report through the caller's callback.
 */
#include "FakeKeyring.h"

#include <utility>

namespace TestSupport {

// onCall runs before the request is queued, so Waiting() does not count it yet at that point.
void FakeKeyring::Ask(const std::string& call, std::function<void()> answer) {
    calls.push_back(call);
    if (onCall) onCall(call);
    m_waiting.push_back(std::move(answer));
}

std::string ItemName(const KeyringAttributes& item) {
    const auto value = [&](const char* name) {
        const auto it = item.find(name);
        return it != item.end() ? it->second : std::string();
    };
    // Rebuilds the item from its three values and compares the whole, so one extra or missing
    // attribute leads to the longer "name=value" form.
    if (item == PasswordItem(value("account"), value("user"), value("server"))) {
        return value("account") + " " + value("user") + "@" + value("server");
    }
    if (item == NameOnlyItem(value("account"))) return value("account");
    std::string out;
    for (const auto& [name, text] : item) out += (out.empty() ? "" : ",") + name + "=" + text;
    return out;
}

void FakeKeyring::Store(const KeyringAttributes& item, const std::string& label,
                        const std::string& secret, Done done) {
    const std::string key = ItemName(item);
    Ask("store " + key, [this, key, label, secret, done] {
        // The scripted status is read when the request is answered, so a test may still change it
        // after the request was asked.
        if (storeStatus == KeyringStatus::Ok) {
            items[key] = secret;
            labels[key] = label;
        }
        done(storeStatus);
    });
}

void FakeKeyring::Read(const KeyringAttributes& item, ReadDone done) {
    const std::string key = ItemName(item);
    Ask("read " + key, [this, key, done] {
        if (readStatus != KeyringStatus::Ok) return done(readStatus, std::string());
        const auto it = items.find(key);
        if (it == items.end()) return done(KeyringStatus::NotFound, std::string());
        done(KeyringStatus::Ok, it->second);
    });
}

void FakeKeyring::Remove(const KeyringAttributes& item, Done done) {
    const std::string key = ItemName(item);
    Ask("remove " + key, [this, key, done] {
        if (removeStatus != KeyringStatus::Ok) return done(removeStatus);
        labels.erase(key);
        done(items.erase(key) > 0 ? KeyringStatus::Ok : KeyringStatus::NotFound);
    });
}

bool FakeKeyring::AnswerOne() {
    if (m_waiting.empty()) return false;
    // Taken off the queue before it runs, so an answer may ask again or answer others without
    // being run twice.
    auto answer = std::move(m_waiting.front());
    m_waiting.pop_front();
    answer();
    return true;
}

void FakeKeyring::AnswerAll() {
    // Also answers the requests that the answers themselves add.
    while (AnswerOne()) {
    }
}

}  // namespace TestSupport
