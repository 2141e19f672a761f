// Time to save and to load accounts files of growing size: the growth from one
// size to the next shows whether the work is linear (twice the accounts, about
// twice the time). Prints a table; asserts nothing.
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Starts from an empty list, so repeated calls leave exactly count accounts, and numbers the
// fields so that no two accounts are alike.
void Fill(int count) {
    g_Accounts.clear();
    for (int i = 0; i < count; ++i) {
        auto account = std::make_shared<CAccount>();
        account->Name = "Account number " + std::to_string(i);
        account->ServerType = ServerKind::POP3;
        account->ServerHost = "pop" + std::to_string(i) + ".example.org";
        account->Username = "user" + std::to_string(i);
        account->Password = "secret" + std::to_string(i);
        g_Accounts.push_back(std::move(account));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; raising it to 1 keeps the vectors below non-empty
    // for the median.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    TestSupport::TempDir dir;
    TestSupport::FakePlatform platform;
    platform.executableFolder = dir.Path().string();
    PlatformGuard guard(platform);
    MAccounts::LoadAccounts();  // binds the store to the folder

    std::printf("%8s %10s %10s %14s %14s\n", "accounts", "save ms", "load ms", "save ms/1000",
                "load ms/1000");
    for (const int count : {1000, 2000, 4000, 8000, 16000, 32000}) {
        std::vector<double> saves, loads;
        for (int r = 0; r < repeats; ++r) {
            // Building the accounts happens before the clock starts, so only the save is timed.
            Fill(count);
            auto start = std::chrono::steady_clock::now();
            MAccounts::SaveAccounts();
            saves.push_back(Ms(std::chrono::steady_clock::now() - start));
            // Emptied outside the timed span, so what the size check finds afterwards was put
            // there by the load.
            g_Accounts.clear();
            start = std::chrono::steady_clock::now();
            MAccounts::LoadAccounts();
            loads.push_back(Ms(std::chrono::steady_clock::now() - start));
            // A load that lost accounts would look fast, so the run ends with an error instead of
            // a row.
            if (static_cast<int>(g_Accounts.size()) != count) {
                std::fprintf(stderr, "loaded %zu of %d accounts\n", g_Accounts.size(), count);
                return 1;
            }
        }
        std::sort(saves.begin(), saves.end());
        std::sort(loads.begin(), loads.end());
        // Index size / 2 is the middle of 3 runs and the upper middle of 4 (index 2).
        const double save = saves[saves.size() / 2], load = loads[loads.size() / 2];
        // Scaled to 1000 accounts: 50 ms for 2000 gives 25.00, and linear work keeps this column
        // level.
        std::printf("%8d %10.1f %10.1f %14.2f %14.2f\n", count, save, load, save * 1000.0 / count,
                    load * 1000.0 / count);
    }
    std::printf("(median of %d runs each)\n", repeats);
    g_Accounts.clear();
    return 0;
}
