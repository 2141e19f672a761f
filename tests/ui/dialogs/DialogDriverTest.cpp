#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"

namespace {

// A modal dialog of that name; `inside` runs from its own loop once it is up.
int ExecDialog(const QString& name, const std::function<void()>& inside = {}) {
    QDialog dialog;
    dialog.setObjectName(name);
    if (inside) QTimer::singleShot(0, &dialog, inside);
    return dialog.exec();
}

// Every step queued before the first window opens, each window opened from the
// step of the one before: the driver must reach the innermost loop.
TEST(DialogDriver, DrivesDialogsOpenedFromInsideEachOtherAtAnyDepth) {
    DialogDriver driver;
    std::vector<std::string> log;
    driver
        .Then(QStringLiteral("Outer"),
              [&](QWidget& window) {
                  log.push_back("outer");
                  const int result = ExecDialog(QStringLiteral("Middle"));
                  log.push_back("middle returned " + std::to_string(result));
                  static_cast<QDialog&>(window).accept();
              })
        .Then(QStringLiteral("Middle"),
              [&](QWidget& window) {
                  log.push_back("middle");
                  ExecDialog(QStringLiteral("Inner"));
                  log.push_back("inner returned");
                  static_cast<QDialog&>(window).reject();
              })
        .Then(QStringLiteral("Inner"), [&](QWidget& window) {
            log.push_back("inner");
            static_cast<QDialog&>(window).accept();
        });
    EXPECT_EQ(ExecDialog(QStringLiteral("Outer")), QDialog::Accepted);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "middle", "inner", "inner returned",
                                             "middle returned 0"}));
}

// The same when the first dialog is opened from a timer's handler, as the
// tray program's check cycle opens its windows.
TEST(DialogDriver, DrivesDialogsOpenedFromATimersHandler) {
    DialogDriver driver;
    int driven = 0;
    driver
        .Then(QStringLiteral("First"),
              [&](QWidget& window) {
                  ++driven;
                  ExecDialog(QStringLiteral("Second"));
                  static_cast<QDialog&>(window).accept();
              })
        .Then(QStringLiteral("Second"), [&](QWidget& window) {
            ++driven;
            static_cast<QDialog&>(window).accept();
        });
    QTimer timer;
    timer.setInterval(1);
    int result = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timer.stop();
        result = ExecDialog(QStringLiteral("First"));
    });
    timer.start();
    ExecDialog(QStringLiteral("Waiting"), [&] {
        // Ends once the timer's dialog has been driven.
        auto* poll = new QTimer(VisibleWindow(QStringLiteral("Waiting")));
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (result != -1)
                static_cast<QDialog*>(VisibleWindow(QStringLiteral("Waiting")))->accept();
        });
        poll->start(5);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(driven, 2);
    EXPECT_TRUE(driver.Done());
}

// A window shown before its step was queued is still driven.
TEST(DialogDriver, AWindowAlreadyUpIsDriven) {
    DialogDriver driver;
    bool driven = false;
    ExecDialog(QStringLiteral("Early"), [&] {
        driver.Then(QStringLiteral("Early"), [&](QWidget& window) {
            driven = true;
            static_cast<QDialog&>(window).accept();
        });
    });
    EXPECT_TRUE(driven);
}

}  // namespace
