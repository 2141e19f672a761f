/*
 * Drives the modal prompt that InputBox opens. A test first queues a callback on a DialogDriver,
 * then calls InputBox, which returns only when the window has closed; the callback runs in between
 * and types, clicks or closes. The queuing has to come first, because the test's own next line
 * waits for the dialog to end. After that come the checks on the returned text and on
 * driver.Done().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogDriver.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/FInputBox.h"

namespace {

const QString kBox = QStringLiteral("FInputBox");

// The cast is unchecked, so it holds only for a window that the driver found under kBox.
FInputBox& Box(QWidget& window) { return static_cast<FInputBox&>(window); }

TEST(InputBox, OkReturnsTheFieldAndCancelTheEmptyText) {
    struct Case {
        const char* defaultText;
        const char* typed;
        int button;  // 0 ok, 1 cancel
        const char* expected;
    };
    const Case cases[] = {
        {"", "alice", 0, "alice"},
        {"pre", "", 0, "pre"},  // the default, left as it was
        {"pre", "fix", 0, "prefix"},
        {"pre", "x", 1, ""},
        {"", "", 0, ""},  // "ok" on an empty field looks like "cancel"
    };
    for (const Case& c : cases) {
        DialogDriver driver;
        std::string prompt;
        driver.Then(kBox, [&](QWidget& window) {
            FInputBox& box = Box(window);
            // Copied out as a std::string because the label no longer exists once InputBox has
            // returned.
            prompt = box.lbl_Prompt->text().toStdString();
            EXPECT_EQ(box.txt_Input->text().toStdString(), c.defaultText);
            // Puts the cursor behind the default text with nothing selected, so the keys append:
            // "pre" and "fix" give "prefix". With the default still selected, typing would replace
            // it and give "fix".
            box.txt_Input->end(false);
            QTest::keyClicks(box.txt_Input, c.typed);
            QTest::mouseClick(box.cmd_Close[c.button], Qt::LeftButton);
        });
        EXPECT_EQ(InputBox("Enter Account name:", c.defaultText, false), c.expected)
            << c.defaultText << "+" << c.typed;
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(prompt, "Enter Account name:");
    }
}

TEST(InputBox, EnterIsOkAndEscIsCancel) {
    // The first entry has to name std::pair, since the element type of the list is deduced from it
    // and the bare braces after it convert to that type.
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Return, "typed"}, {Qt::Key_Enter, "typed"}, {Qt::Key_Escape, ""}}) {
        DialogDriver driver;
        driver.Then(kBox, [&](QWidget& window) {
            QTest::keyClicks(Box(window).txt_Input, "typed");
            QTest::keyClick(Box(window).txt_Input, key);
        });
        EXPECT_EQ(InputBox("p", "", false), expected);
        EXPECT_TRUE(driver.Done());
    }
}

TEST(InputBox, PasswordIsMaskedWithStarsAndComesBackInClear) {
    DialogDriver driver;
    driver.Then(kBox, [](QWidget& window) {
        QLineEdit& field = *Box(window).txt_Input;
        QTest::keyClicks(&field, "s3cret");
        // displayText() is what the field draws, six stars for the six characters of "s3cret";
        // text() would still give the real characters.
        EXPECT_EQ(field.displayText(), QStringLiteral("******"));
        QTest::keyClick(&field, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Reenter password for verification:", "", true), "s3cret");

    // The next prompt starts afresh, in plain text.
    driver.Then(kBox, [](QWidget& window) {
        QLineEdit& field = *Box(window).txt_Input;
        QTest::keyClicks(&field, "plain");
        EXPECT_EQ(field.displayText(), QStringLiteral("plain"));
        QTest::keyClick(&field, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Enter new name:", "", false), "plain");
    EXPECT_TRUE(driver.Done());
}

TEST(InputBox, ClosingTheWindowOtherwiseIsCancel) {
    DialogDriver driver;
    driver.Then(kBox, [](QWidget& window) {
        QTest::keyClicks(Box(window).txt_Input, "half typed");
        window.close();  // as the window manager's close does
    });
    // Both the default and the typed text are dropped, so the caller gets the same empty string as
    // from "cancel".
    EXPECT_EQ(InputBox("p", "default", false), "");
    EXPECT_TRUE(driver.Done());
}

TEST(InputBox, EachCallIsAFreshWindowThatIsGoneAfterwards) {
    // A QPointer turns null when its object is destroyed, so the check after the call proves
    // deletion and not just hiding.
    QPointer<QWidget> first;
    DialogDriver driver;
    driver.Then(kBox, [&](QWidget& window) {
        first = &window;
        QTest::keyClick(Box(window).txt_Input, Qt::Key_Escape);
    });
    InputBox("p", "", true);
    EXPECT_TRUE(first.isNull());  // unloaded before the answer came back
    EXPECT_EQ(VisibleWindow(kBox), nullptr);
}

TEST(InputBox, LayoutAsDesigned) {
    DialogDriver driver;
    driver.Then(kBox, [](QWidget& window) {
        FInputBox& box = Box(window);
        EXPECT_EQ(window.size(), QSize(262, 71));
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window.isModal());
        // The prompt, the field and the "ok" button share the right edge 241 (8 + 233 and 200 +
        // 41). The title strip starts at 245 and ends at 262, the full width of the window.
        EXPECT_EQ(box.lbl_Prompt->geometry(), QRect(8, 8, 233, 17));
        EXPECT_EQ(box.txt_Input->geometry(), QRect(8, 24, 233, 19));
        EXPECT_EQ(box.cmd_Close[1]->geometry(), QRect(152, 48, 41, 17));
        EXPECT_EQ(box.cmd_Close[0]->geometry(), QRect(200, 48, 41, 17));
        EXPECT_EQ(box.cmd_Close[0]->text(), QStringLiteral("ok"));
        EXPECT_EQ(box.cmd_Close[1]->text(), QStringLiteral("cancel"));
        EXPECT_TRUE(box.cmd_Close[0]->isDefault());
        EXPECT_EQ(box.Titlebar1->geometry(), QRect(245, 0, 17, 71));
        EXPECT_EQ(box.Titlebar1->Caption(), "Input");
        EXPECT_EQ(box.Titlebar1->FontRotation(), 270.0f);
        EXPECT_EQ(box.Titlebar1->CaptionBeginX(), 17);
        EXPECT_EQ(box.Titlebar1->CaptionBeginY(), 5);
        // Ends the dialog, without which InputBox would not return. The checks above are EXPECT,
        // not ASSERT, so a failed one still reaches this line.
        QTest::keyClick(box.txt_Input, Qt::Key_Escape);
    });
    InputBox("p", "", false);
    EXPECT_TRUE(driver.Done());
}

TEST(InputBox, APressThatIsNoClickGivesTheFocusBackToTheField) {
    DialogDriver driver;
    driver.Then(kBox, [](QWidget& window) {
        FInputBox& box = Box(window);
        QPushButton* ok = box.cmd_Close[0];
        ok->setFocus();
        ASSERT_EQ(window.focusWidget(), ok);
        // Pressed on "ok", released away from it: no click.
        QTest::mousePress(ok, Qt::LeftButton, {}, QPoint(5, 5));
        // The point is relative to the button, which is 41 by 17, so (200, 40) lies outside it and
        // Qt emits no clicked signal.
        QTest::mouseRelease(ok, Qt::LeftButton, {}, QPoint(200, 40));
        QApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.focusWidget(), box.txt_Input);
        QTest::keyClicks(box.txt_Input, "still here");
        QTest::keyClick(box.txt_Input, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("p", "", false), "still here");
    EXPECT_TRUE(driver.Done());
}

}  // namespace
