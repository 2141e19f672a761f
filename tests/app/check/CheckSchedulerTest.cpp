#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/check/CheckScheduler.h"

using ::testing::ElementsAre;
using Account = CheckScheduler::Account;

namespace {

// Runs the schedule to its end, the checks ending in the order they
// started, and checks every limit at each start. Gives the start order.
std::vector<std::size_t> RunToTheEnd(CheckScheduler& scheduler,
                                     const std::vector<Account>& accounts, std::size_t jobs,
                                     int perServer) {
    std::vector<std::size_t> order;
    std::deque<std::size_t> running;
    std::map<std::string, int> perServerNow;
    std::map<std::string, int> perLoginNow;
    std::vector<int> starts(accounts.size(), 0);
    while (!scheduler.Done()) {
        while (const auto next = scheduler.Next()) {
            const Account& a = accounts[*next];
            ++starts[*next];
            order.push_back(*next);
            running.push_back(*next);
            EXPECT_LE(running.size(), jobs);
            EXPECT_LE(++perServerNow[a.server], perServer) << a.server;
            if (!a.login.empty()) {
                EXPECT_EQ(++perLoginNow[a.login], 1) << *next;
            }
        }
        if (running.empty()) {
            ADD_FAILURE() << "accounts left, none running, none to start";
            break;
        }
        const std::size_t ended = running.front();
        running.pop_front();
        --perServerNow[accounts[ended].server];
        if (!accounts[ended].login.empty()) --perLoginNow[accounts[ended].login];
        scheduler.Finished(ended);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], 1) << i;
    return order;
}

TEST(CheckScheduler, StartsInListOrderAsTheLimitsAllow) {
    const std::string bob = CheckScheduler::Pop3Login("pop.one.example", "bob");
    const std::vector<Account> accounts = {
        {"one:110", bob},  // 0
        {"one:110", ""},   // 1
        {"one:110", ""},   // 2: waits for the server
        {"two:995", bob},  // 3: waits for bob's mailbox
        {"two:995", ""},   // 4
        {"three:143", ""}  // 5
    };
    CheckScheduler scheduler(accounts, 3, 2);
    EXPECT_EQ(scheduler.Next(), 0u);
    EXPECT_EQ(scheduler.Next(), 1u);
    EXPECT_EQ(scheduler.Next(), 4u) << "2 waits for its server, 3 for its login";
    EXPECT_EQ(scheduler.Next(), std::nullopt) << "three checks at once";
    scheduler.Finished(1);
    EXPECT_EQ(scheduler.Next(), 2u);
    scheduler.Finished(0);
    EXPECT_EQ(scheduler.Next(), 3u) << "bob's mailbox is free";
    EXPECT_EQ(scheduler.Next(), std::nullopt);
    scheduler.Finished(2);
    EXPECT_EQ(scheduler.Next(), 5u);
    for (const std::size_t i : {3u, 4u, 5u}) scheduler.Finished(i);
    EXPECT_TRUE(scheduler.Done());
}

// One POP3 mailbox: the user exactly, the host without case, any port.
TEST(CheckScheduler, OneLoginIsTheUserExactlyAndTheHostWithoutCase) {
    using S = CheckScheduler;
    EXPECT_EQ(S::Pop3Login("Mail.Example.ORG", "bob"), S::Pop3Login("mail.example.org", "bob"));
    EXPECT_NE(S::Pop3Login("mail.example.org", "Bob"), S::Pop3Login("mail.example.org", "bob"));
    EXPECT_NE(S::Pop3Login("mail.example.org", "bob "), S::Pop3Login("mail.example.org", "bob"));
    EXPECT_NE(S::Pop3Login("a.example", "b.example"), S::Pop3Login("a.example.b", ".example"));

    // TLS on 995 and the clear on 110 of one mailbox wait for each other;
    // IMAP accounts (no login limit) of the same user do not.
    const std::vector<Account> accounts = {
        {"mail.example.org:995", S::Pop3Login("mail.example.org", "bob")},
        {"mail.example.org:110", S::Pop3Login("MAIL.example.org", "bob")},
        {"mail.example.org:993", ""},
        {"mail.example.org:143", ""},
        {"mail.example.org:110", S::Pop3Login("mail.example.org", "Bob")}};
    CheckScheduler scheduler(accounts, 16, 2);
    std::vector<std::size_t> started;
    while (const auto next = scheduler.Next()) started.push_back(*next);
    EXPECT_THAT(started, ElementsAre(0u, 2u, 3u, 4u));
    scheduler.Finished(0);
    EXPECT_EQ(scheduler.Next(), 1u);
}

// Many accounts on a few servers, many of them sharing a mailbox: every one
// starts once within the limits, and each is looked at only a few times
// (the old list walk looked at the waiting ones again on every turn).
TEST(CheckScheduler, FortyThousandAccountsAreLookedAtAFewTimesEach) {
    constexpr std::size_t Count = 40000;
    std::vector<Account> accounts;
    accounts.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        // Half on one big server, the rest over a hundred; every fourth
        // account shares its mailbox with the one before it, on another port.
        const std::string host = i % 2 == 0 ? "big.example" : "s" + std::to_string(i % 100);
        const std::string user = "u" + std::to_string(i % 4 == 3 ? i - 1 : i);
        const int port = i % 4 == 3 ? 995 : 110;
        accounts.push_back({host + ":" + std::to_string(port),
                            i % 8 == 5 ? std::string() : CheckScheduler::Pop3Login(host, user)});
    }
    CheckScheduler scheduler(accounts, 16, 2);
    const std::vector<std::size_t> order = RunToTheEnd(scheduler, accounts, 16, 2);
    EXPECT_EQ(order.size(), Count);
    EXPECT_LE(scheduler.Looks(), 3 * Count);
    EXPECT_EQ(order.front(), 0u);

    // Without a limit in the way, the start order is the list order, and
    // each account is looked at once.
    std::vector<Account> spread;
    for (std::size_t i = 0; i < Count; ++i) spread.push_back({"s" + std::to_string(i), ""});
    CheckScheduler plain(spread, 16, 2);
    const std::vector<std::size_t> plainOrder = RunToTheEnd(plain, spread, 16, 2);
    ASSERT_EQ(plainOrder.size(), Count);
    for (std::size_t i = 0; i < Count; ++i) ASSERT_EQ(plainOrder[i], i);
    EXPECT_EQ(plain.Looks(), Count);
}

TEST(CheckScheduler, NoAccountsIsDoneAtOnce) {
    CheckScheduler scheduler({}, 16, 2);
    EXPECT_TRUE(scheduler.Done());
    EXPECT_EQ(scheduler.Next(), std::nullopt);
}

}  // namespace
