// The two platform seams: the core services every program has, the desktop
// services only where a platform has them, and what the core does without them
// (the terminal checker).
#include <gtest/gtest.h>

#include <string>

#include "core/DesktopPlatform.h"
#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using TestSupport::FakeCorePlatform;
using TestSupport::FakePlatform;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

// A guard sets both seams together and its end brings back what was installed before, so guards
// nest like scopes.
TEST(PlatformGuard, InstallsTheDesktopServicesOnlyOfAPlatformThatHasThem) {
    // Needs a clean start: a guard still alive from elsewhere would make the last two checks fail
    // as well.
    ASSERT_FALSE(HasPlatform());
    ASSERT_FALSE(HasDesktopPlatform());
    FakePlatform desktop;
    FakeCorePlatform core;
    {
        PlatformGuard outer(desktop);
        // The cast comes before the comparison because a base part of an object may have another
        // address than the object itself.
        EXPECT_EQ(&GetPlatform(), static_cast<Platform*>(&desktop));
        ASSERT_TRUE(HasDesktopPlatform());
        EXPECT_EQ(&GetDesktopPlatform(), static_cast<DesktopPlatform*>(&desktop));
        {
            // A program without a desktop, inside: the desktop's services go meanwhile.
            PlatformGuard inner(core);
            EXPECT_EQ(&GetPlatform(), static_cast<Platform*>(&core));
            EXPECT_FALSE(HasDesktopPlatform());
        }
        // The end of the inner guard must restore the desktop services too, not just the core
        // ones.
        EXPECT_EQ(&GetPlatform(), static_cast<Platform*>(&desktop));
        ASSERT_TRUE(HasDesktopPlatform());
        EXPECT_EQ(&GetDesktopPlatform(), static_cast<DesktopPlatform*>(&desktop));
    }
    EXPECT_FALSE(HasPlatform());
    EXPECT_FALSE(HasDesktopPlatform());
}

// Two rows have the same Yes and No buttons but different defaults, which shows that the default
// decides and not the kind of box. The text keeps its own line breaks and gets a single "\n" at
// the end.
TEST(ShowMessageBox, WithoutADesktopTheTextGoesToStandardErrorAnsweredWithTheDefault) {
    FakeCorePlatform core;
    PlatformGuard guard(core);
    const struct {
        MessageBoxButtons buttons;
        MessageBoxResult defaultButton;
    } table[] = {{MessageBoxButtons::OK, MessageBoxResult::OK},
                 {MessageBoxButtons::YesNo, MessageBoxResult::Yes},
                 {MessageBoxButtons::YesNo, MessageBoxResult::No},
                 {MessageBoxButtons::OKCancel, MessageBoxResult::Cancel}};
    for (const auto& row : table) {
        // Captured anew for each row, so one row's text cannot satisfy the check of the next.
        testing::internal::CaptureStderr();
        const MessageBoxResult answer =
            ShowMessageBox({"Line one\r\n\r\nLine two", "Ombrel", row.buttons,
                            MessageBoxIcon::Warning, row.defaultButton});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Line one\r\n\r\nLine two\n");
        EXPECT_EQ(answer, row.defaultButton);
    }
}

TEST(ShowMessageBox, OnTheDesktopItIsTheDesktopsBox) {
    FakePlatform platform;
    PlatformGuard guard(platform);
    // The scripted answer differs from the box's default, Yes, so a No can only have come from the
    // desktop.
    platform.answers = {MessageBoxResult::No};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox({"Go on?", "Ombrel", MessageBoxButtons::YesNo,
                              MessageBoxIcon::Question, MessageBoxResult::Yes}),
              MessageBoxResult::No);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].text, "Go on?");
}

// The terminal checker's start: the accounts, the options and the passwords in
// the keyring, on the core services alone; what the reads have to say reaches
// standard error.
TEST(CorePlatformAlone, ReadsThePasswordsFromTheKeyringAndTellsAMissingOneOnStandardError) {
    TempDir dir;
    FakeCorePlatform core;
    // Must be set before the loads below, which look for their files in this folder.
    core.executableFolder = dir.Path().string();
    PlatformGuard guard(core);
    // Builds one account's lines with an empty password and the keyring flag set. It numbers "A"
    // as 1 and any other name as 2, so it serves just these two accounts.
    const auto lines = [](const std::string& name) {
        return "Account" + std::string(name == "A" ? "1" : "2") + "=" + name + "\r\n" + name +
               "->Username=u\r\n" + name + "->Password=\r\n" + name + "->PasswordInKeyring=1\r\n" +
               name + "->ServerType=1\r\n" + name + "->ServerHost=h\r\n" + name +
               "->ServerPort=110\r\n";
    };
    WriteFileBytes(dir.File("accounts.ini"), "Accounts=2\r\n" + lines("A") + lines("B"));
    // The item's name is the account, a space, then user@host. B gets no item, which makes it the
    // missing one.
    core.keyring.items["A u@h"] = "alpha";

    // Accounts and password state are global, so whatever other tests left must go before loading.
    MPasswords::Reset();
    g_Accounts.clear();
    MAccounts::LoadAccounts();
    MSettings::LoadOptions();
    // Starts before the reads so that nothing they print is lost.
    testing::internal::CaptureStderr();
    MPasswords::ReadKeyringPasswords(true);
    EXPECT_TRUE(MPasswords::Finish(60'000));
    core.AdvanceMs(1);  // the messages are shown from a timer of their own
    // Ends the capture only after the clock has moved, or the timer's message would come too late
    // for it.
    const std::string told = testing::internal::GetCapturedStderr();

    ASSERT_EQ(g_Accounts.size(), 2u);
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    // A missing item leaves the password empty but keeps the account in the list.
    EXPECT_EQ(g_Accounts[1]->Password, "");
    EXPECT_NE(told.find("The desktop keyring holds no password for these accounts: \"B\"."),
              std::string::npos)
        << told;
    // Clears the globals while the fake platform is still installed, so later tests find neither
    // these accounts nor their passwords.
    MPasswords::Reset();
    g_Accounts.clear();
}

}  // namespace
