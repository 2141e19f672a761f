#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

// Which account's check starts next, and nothing else (running one is the
// runner's). Accounts start in list order as three limits allow: checks at
// once, checks at once on one server, and one check at a time of one login
// where the server locks the mailbox for a session (POP3). An account that a
// limit holds back waits beside the server or login that holds it and is
// looked at again only when that one frees, so the work grows with the number
// of accounts (and the logarithm of those waiting on one server), not with
// their square.
class CheckScheduler final {
public:
    struct Account {
        std::string server;  // what the per-server limit counts (host without case, port)
        std::string login;   // one check at a time per login; empty: no such limit
    };

    CheckScheduler(const std::vector<Account>& accounts, std::size_t maxRunning, int perServer);

    // The account (its list index) to start now, counted as running; nothing
    // when every check slot is taken or each account left is held back.
    std::optional<std::size_t> Next();
    // The account's check has ended: its server and login are free for the next.
    void Finished(std::size_t index);

    std::size_t Running() const { return m_running; }
    // Nothing waits and nothing runs.
    bool Done() const;
    // How many times an account was looked at to decide whether it may start:
    // the scheduler's work, which tests hold to a few per account.
    std::size_t Looks() const { return m_looks; }

    // The login a POP3 account's limit counts: the user exactly as written,
    // the host without case, whatever the port.
    static std::string Pop3Login(const std::string& host, const std::string& user);

private:
    using MinHeap = std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>>;
    // A server or a login: what it allows at once, what it runs, who waits for it.
    struct Limit {
        int allowed = 1;
        int running = 0;
        int woken = 0;    // of its waiting accounts, those handed back to be looked at again
        MinHeap waiting;  // the held-back accounts, first in list order on top
        int Spare() const { return allowed - running - woken; }
    };
    static constexpr std::int32_t NoLimit = -1;

    // Hands the first of the accounts waiting for the limit back, as many
    // as it has room for.
    void Wake(std::int32_t limit);
    void Hold(std::size_t index, std::int32_t limit);

    std::vector<std::int32_t> m_server;   // per account: its server's limit
    std::vector<std::int32_t> m_login;    // per account: its login's limit, or NoLimit
    std::vector<std::int32_t> m_wokenBy;  // per account: the limit that handed it back, or NoLimit
    std::vector<Limit> m_limits;
    std::size_t m_cursor = 0;  // accounts before it have been looked at once
    MinHeap m_woken;           // handed back: looked at again before the cursor's next if first
    std::size_t m_maxRunning;
    std::size_t m_running = 0;
    std::size_t m_finished = 0;
    std::size_t m_looks = 0;
};
