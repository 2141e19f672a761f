/*
 * Checks the offer to report a bug on a fake desktop with scripted answers, on a platform without
 * a desktop, and on the report text alone. A guard object puts the fake in place for its scope, so
 * the code under test talks to it, and the test then reads what it recorded. Both ways out are
 * held to the same report form, a source and a description joined by CR LF.
 */
#include <gtest/gtest.h>

#include "core/MBug.h"
#include "support/FakePlatform.h"

using TestSupport::FakePlatform;

namespace {

TEST(MBug, OfferAsksExactlyAndReportsOnYes) {
    const struct {
        MessageBoxResult answer;
        bool reported;
    } table[] = {{MessageBoxResult::Yes, true},
                 {MessageBoxResult::No, false},
                 {MessageBoxResult::Cancel, false}};
    // Each row gets its own platform and guard, so the counts of one below cannot include a box or
    // a report left over from the row before.
    for (const auto& row : table) {
        FakePlatform platform;
        PlatformGuard guard(platform);
        platform.answers = {row.answer};
        MBug::OfferBugReport("FMain::UpdateStatus", "Bad thing:Home");
        // This has to stop the test on failure, because the next line takes a reference to element
        // 0.
        ASSERT_EQ(platform.messageBoxes.size(), 1u);
        const auto& box = platform.messageBoxes[0];
        EXPECT_EQ(box.title, "Internal Error");
        EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
        EXPECT_EQ(box.defaultButton, MessageBoxResult::Yes);
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
        EXPECT_EQ(box.text,
                  "This program has encountered an unexpected result, which is most likely caused "
                  "by a bug.\r\n\r\nI would sincerely appreciate it if you would send the "
                  "information on this error to me so I can fix this problem.\r\n\r\nPrivacy "
                  "Note: Information will NOT be sent automatically. You will have a chance to "
                  "view and modify all information.\r\n\r\n\r\nWould you like to send this "
                  "information?");
        if (row.reported) {
            ASSERT_EQ(platform.bugReports.size(), 1u);
            EXPECT_EQ(platform.bugReports[0],
                      "Source: FMain::UpdateStatus\r\nDescription: Bad thing:Home");
        } else {
            EXPECT_TRUE(platform.bugReports.empty());
        }
    }
}

TEST(MBug, WithoutADesktopTheReportGoesToStandardErrorAskingNothing) {
    TestSupport::FakeCorePlatform core;
    PlatformGuard guard(core);
    testing::internal::CaptureStderr();
    MBug::OfferBugReport("MSettings::GetOption", "Unknown setting requested: 99");
    // The line ends are mixed and compared byte for byte: a bare LF after the title and after the
    // whole report, CR LF inside it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Internal Error\nSource: MSettings::GetOption\r\nDescription: Unknown setting "
              "requested: 99\n");
}

TEST(MBug, EmptyPartsStillGiveBothLines) {
    EXPECT_EQ(MBug::ReportText("", ""), "Source: \r\nDescription: ");
}

}  // namespace
