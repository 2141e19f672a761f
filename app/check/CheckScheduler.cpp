/*
 * Picks which list index to check next, in list order as far as a total cap, a cap per server and
 * one check at a time per login allow. Next takes the smaller of the cursor and the handed-back
 * indexes, then either counts it as running or parks it with Hold under the limit that is full.
 * Finished frees the slots, and its Wake calls move parked indexes to m_woken. Each index Next
 * returns needs one Finished call: without it the slots stay taken and Done stays false.
 */
#include "app/check/CheckScheduler.h"

#include <algorithm>
#include <unordered_map>

#include "core/AsciiCase.h"

CheckScheduler::CheckScheduler(const std::vector<Account>& accounts, std::size_t maxRunning,
                               int perServer)
    : m_server(accounts.size()),
      m_login(accounts.size(), NoLimit),
      m_wokenBy(accounts.size(), NoLimit),
      m_maxRunning(std::max<std::size_t>(maxRunning, 1)) {
    // Servers and logins become numbers once, so that each look is a few
    // array accesses. A login and a server never share a name: the prefixes differ.
    std::unordered_map<std::string, std::int32_t> ids;
    const auto id = [&](const std::string& name, int allowed) {
        // The number is the vector's size before the push, so it is the index of the Limit added
        // on the next line.
        const auto [it, added] = ids.try_emplace(name, static_cast<std::int32_t>(m_limits.size()));
        if (added) m_limits.push_back(Limit{allowed, 0, 0, {}});
        return it->second;
    };
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // At least 1: with 0 allowed, no account of that server could ever start.
        m_server[i] = id("s" + accounts[i].server, std::max(perServer, 1));
        if (!accounts[i].login.empty()) m_login[i] = id("l" + accounts[i].login, 1);
    }
}

std::string CheckScheduler::Pop3Login(const std::string& host, const std::string& user) {
    std::string key;
    key.reserve(host.size() + 1 + user.size());
    key += AsciiLower(host);
    // A NUL cannot be part of a host name the socket looks up.
    key += '\0';
    key += user;
    return key;
}

bool CheckScheduler::Done() const { return m_finished == m_server.size(); }

std::optional<std::size_t> CheckScheduler::Next() {
    while (m_running < m_maxRunning) {
        // The first in list order of the cursor's next and those handed back.
        std::size_t index = 0;
        // With the cursor at 5 and 3 handed back, 3 goes first; the cursor stays until it is the
        // smaller.
        const bool fromCursor =
            m_cursor < m_server.size() && (m_woken.empty() || m_cursor < m_woken.top());
        if (fromCursor) {
            index = m_cursor++;
        } else if (!m_woken.empty()) {
            index = m_woken.top();
            m_woken.pop();
            const std::int32_t waker = m_wokenBy[index];
            m_wokenBy[index] = NoLimit;
            // The look uses up the room kept for this index, so Spare counts it again.
            if (waker != NoLimit) --m_limits[static_cast<std::size_t>(waker)].woken;
        } else {
            return std::nullopt;
        }
        ++m_looks;
        const std::int32_t server = m_server[index];
        const std::int32_t login = m_login[index];
        Limit& serverLimit = m_limits[static_cast<std::size_t>(server)];
        if (serverLimit.running >= serverLimit.allowed) {
            Hold(index, server);
            // Its login may have room for another of its accounts (on another port).
            if (login != NoLimit) Wake(login);
            continue;
        }
        if (login != NoLimit && m_limits[static_cast<std::size_t>(login)].running > 0) {
            Hold(index, login);
            // A busy login leaves the server's room unused; another waiting account may take it.
            Wake(server);
            continue;
        }
        ++serverLimit.running;
        if (login != NoLimit) ++m_limits[static_cast<std::size_t>(login)].running;
        ++m_running;
        return index;
    }
    return std::nullopt;
}

void CheckScheduler::Finished(std::size_t index) {
    --m_running;
    ++m_finished;
    const std::int32_t server = m_server[index];
    const std::int32_t login = m_login[index];
    // Lowered before Wake, which hands back nothing while Spare is 0.
    --m_limits[static_cast<std::size_t>(server)].running;
    Wake(server);
    if (login != NoLimit) {
        --m_limits[static_cast<std::size_t>(login)].running;
        Wake(login);
    }
}

void CheckScheduler::Hold(std::size_t index, std::int32_t limit) {
    m_limits[static_cast<std::size_t>(limit)].waiting.push(index);
}

void CheckScheduler::Wake(std::int32_t limit) {
    Limit& entry = m_limits[static_cast<std::size_t>(limit)];
    // Allowed 2, running 1, woken 0: one index goes back, then Spare is 0 and the loop ends.
    while (!entry.waiting.empty() && entry.Spare() > 0) {
        const std::size_t index = entry.waiting.top();
        entry.waiting.pop();
        ++entry.woken;
        m_wokenBy[index] = limit;
        m_woken.push(index);
    }
}
