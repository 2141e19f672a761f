// The terminal checker's platform: the core services only, on Qt's core event loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <string>
#include <type_traits>

#include "app/check/CheckPlatform.h"
#include "core/DesktopPlatform.h"
#include "support/TempDir.h"

using TestSupport::EnvGuard;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

static_assert(!std::is_base_of_v<DesktopPlatform, CheckPlatform>,
              "the terminal checker's platform has no desktop services");

TEST(CheckPlatform, InstallsTheCoreServicesAndNoDesktop) {
    CheckPlatform platform;
    // The guard must come after the platform: locals are destroyed in reverse order, so it goes
    // while the platform it refers to still exists.
    PlatformGuard guard(platform);
    // The cast brings both sides to the same base type, so the check is that the installed object
    // is this very one.
    EXPECT_EQ(&GetPlatform(), static_cast<Platform*>(&platform));
    EXPECT_FALSE(HasDesktopPlatform());
    EXPECT_EQ(GetPlatform().ExecutableFolder(),
              QCoreApplication::applicationDirPath().toStdString());
    platform.SetExecutableFolder("/some/folder");
    EXPECT_EQ(GetPlatform().ExecutableFolder(), "/some/folder");
}

// A browser of the test's own that writes its arguments beside itself.
TEST(CheckPlatform, OpensAnAddressWithTheBrowserOfTheEnvironment) {
    TempDir dir;
    const std::string browser = dir.File("browser");
    const std::string opened = dir.File("opened");
    // The script writes to a ".part" file and then renames it, so that the wait below, which only
    // looks for the file's existence, cannot catch it half written.
    WriteFileBytes(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" +
                                opened + "\"\n");
    ASSERT_EQ(::chmod(browser.c_str(), 0700), 0);
    CheckPlatform platform;
    const std::string address = "http://127.0.0.1:9/sign-in?state=a b&code=%s";
    {
        // The variable holds a command and an option. The script must see two arguments,
        // "--new-window" and the address, whose space, "&" and "%s" have to arrive unsplit and
        // unexpanded.
        EnvGuard variable("BROWSER", browser + " --new-window");
        ASSERT_TRUE(platform.OpenAddress(address));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 10'000));
    EXPECT_EQ(ReadFileBytes(opened), "--new-window\n" + address + "\n");

    // A browser that cannot be started is reported by the return value.
    EnvGuard missing("BROWSER", dir.File("no-such-browser"));
    EXPECT_FALSE(platform.OpenAddress(address));
}

}  // namespace
