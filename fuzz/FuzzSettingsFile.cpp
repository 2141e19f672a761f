// Arbitrary bytes as a settings file: the store holds each key once, writes
// back what it read (a second round changes nothing), and every option reads
// as a valid value without adding a key.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/CSettings.h"
#include "core/MSettings.h"
#include "support/FakePlatform.h"

namespace {

std::vector<std::pair<std::string, std::string>> EntriesOf(const CSettings& store) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : store.Entries()) out.emplace_back(e.SettingName(), e.SettingValue());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    CSettings store;
    store.Parse(std::string(reinterpret_cast<const char*>(data), size));
    std::set<std::string> keys;
    for (const auto& e : store.Entries()) {
        if (!keys.insert(e.SettingName()).second) __builtin_trap();
        if (store.FindSetting(e.SettingName()) != &e) __builtin_trap();
    }
    const std::string written = store.Serialize();
    CSettings again;
    again.Parse(written);
    if (EntriesOf(again) != EntriesOf(store) || again.Serialize() != written) __builtin_trap();

    g_OptionStore = store;
    const std::size_t count = g_OptionStore.Count();
    for (const OptionId id : {OptionId::VisualNotify, OptionId::AuralNotify, OptionId::AutoHide,
                              OptionId::ShowPassword}) {
        const int value = MSettings::GetOption(id);
        if (value != 0 && value != 1) __builtin_trap();
    }
    MSettings::GetOption(OptionId::CheckDelay);
    if (g_OptionStore.Count() != count || !platform.bugReports.empty()) __builtin_trap();
    g_OptionStore = CSettings();
    return 0;
}
