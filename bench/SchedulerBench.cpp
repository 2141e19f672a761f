// The terminal checker's scheduler on many accounts: the time to decide the
// start of every check (the checks themselves end at once, oldest first),
// beside a walk of the waiting list from its start on every turn, as the
// checker once did.
//
//   cmake --build <build> --target bench_scheduler && <build>/bench/bench_scheduler
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/check/CheckScheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Half of the accounts on one server, the rest over a hundred; every fourth
// shares its POP3 mailbox with the one before it.
std::vector<CheckScheduler::Account> Accounts(std::size_t count) {
    std::vector<CheckScheduler::Account> accounts;
    accounts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string host = i % 2 == 0 ? "big.example" : "s" + std::to_string(i % 100);
        const std::string user = "u" + std::to_string(i % 4 == 3 ? i - 1 : i);
        accounts.push_back({host + ":" + std::to_string(i % 4 == 3 ? 995 : 110),
                            CheckScheduler::Pop3Login(host, user)});
    }
    return accounts;
}

double Scheduler(const std::vector<CheckScheduler::Account>& accounts, std::size_t& looks) {
    const auto start = Clock::now();
    CheckScheduler scheduler(accounts, 16, 2);
    std::deque<std::size_t> running;
    while (!scheduler.Done()) {
        while (const auto next = scheduler.Next()) running.push_back(*next);
        scheduler.Finished(running.front());
        running.pop_front();
    }
    looks = scheduler.Looks();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The waiting list walked from its start, and erased from its middle, on every turn.
double ListWalk(const std::vector<CheckScheduler::Account>& accounts, std::size_t& looks) {
    const auto start = Clock::now();
    std::vector<std::size_t> waiting(accounts.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
    std::map<std::string, int> open;
    std::map<std::string, int> logins;
    std::deque<std::size_t> running;
    looks = 0;
    while (!waiting.empty() || !running.empty()) {
        for (auto it = waiting.begin(); it != waiting.end() && running.size() < 16;) {
            ++looks;
            const auto& a = accounts[*it];
            if (open[a.server] >= 2 || logins[a.login] > 0) {
                ++it;
                continue;
            }
            ++open[a.server];
            ++logins[a.login];
            running.push_back(*it);
            it = waiting.erase(it);
        }
        const auto& a = accounts[running.front()];
        --open[a.server];
        --logins[a.login];
        running.pop_front();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    std::printf("  accounts | scheduler ms  looks/account | list walk ms  looks/account\n");
    for (const std::size_t count : {4000u, 40000u, 400000u}) {
        const auto accounts = Accounts(count);
        std::size_t looks = 0;
        const double ms = Scheduler(accounts, looks);
        std::printf("%10zu | %12.1f  %13.2f |", count, ms, static_cast<double>(looks) / count);
        if (count > 40000) {
            std::printf("   (not run: hours)\n");
            continue;
        }
        std::size_t walkLooks = 0;
        const double walkMs = ListWalk(accounts, walkLooks);
        std::printf(" %12.1f  %13.1f\n", walkMs, static_cast<double>(walkLooks) / count);
    }
    return 0;
}
