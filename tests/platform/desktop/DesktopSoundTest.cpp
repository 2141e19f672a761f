// The new-mail sound through the real libcanberra: on a sound device (ALSA's
// null device, which takes the sound and plays it nowhere) and without one.
// Each case runs in a process of its own: the library keeps its context.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

#include "core/MSettings.h"
#include "platform/desktop/DesktopSound.h"
#include "support/FakePlatform.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

bool CanberraInstalled() {
    void* module = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) ::dlclose(module);
    return module != nullptr;
}

class NewMailSound : public ::testing::Test {
protected:
    NewMailSound() { g_OptionStore.ClearSettings(); }
    ~NewMailSound() override {
        g_OptionStore.ClearSettings();
        DesktopSound::ResetPushInterval();
    }
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    TestSupport::TempDir dir;
};

TEST_F(NewMailSound, PlaysOncePerCycleAndAtMostOnceInTenSecondsForPushes) {
    if (!CanberraInstalled()) OMBREL_SKIP_MISSING_PEER() << "libcanberra0 is not installed";
    // A sound device of the test's own: ALSA's default is the null device.
    const std::string config = (dir.Path() / "asound.conf").string();
    std::ofstream(config) << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    setenv("CANBERRA_DRIVER", "alsa", 1);

    MSettings::SetOption(OptionId::AuralNotify, 0);
    EXPECT_FALSE(DesktopSound::CycleFlaggedNewMail()) << "the option is off";
    EXPECT_FALSE(DesktopSound::PushFlaggedNewMail()) << "the option is off";
    MSettings::SetOption(OptionId::AuralNotify, 1);
    EXPECT_TRUE(DesktopSound::CycleFlaggedNewMail())
        << "the sound theme's message-new-email (sound-theme-freedesktop) on the null device";
    EXPECT_TRUE(DesktopSound::CycleFlaggedNewMail()) << "every cycle has its sound";
    EXPECT_TRUE(DesktopSound::PushFlaggedNewMail());
    platform.AdvanceMs(9'999);
    EXPECT_FALSE(DesktopSound::PushFlaggedNewMail()) << "a burst of pushes sounds once";
    platform.AdvanceMs(1);
    EXPECT_TRUE(DesktopSound::PushFlaggedNewMail());
}

TEST_F(NewMailSound, NothingPlaysWhereNoSoundServiceAnswers) {
    if (!CanberraInstalled()) OMBREL_SKIP_MISSING_PEER() << "libcanberra0 is not installed";
    setenv("CANBERRA_DRIVER", "no-such-driver", 1);
    MSettings::SetOption(OptionId::AuralNotify, 1);
    EXPECT_FALSE(DesktopSound::CycleFlaggedNewMail());
    EXPECT_FALSE(DesktopSound::Play("message-new-email", "New mail"));
}

}  // namespace
