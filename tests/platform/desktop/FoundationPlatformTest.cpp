/*
 * Runs parts of the desktop layer against real processes, files, signals and Qt event loops:
 * opening targets, the single-instance lock, message boxes, layout fonts, and termination and quit
 * requests. Where a program or the system's opener is needed, a small shell script in a temporary
 * directory takes its place and records what it was given. Results that arrive from another
 * process or through the event loop are awaited with WaitFor, which keeps events moving while it
 * polls. Several tests touch state of the whole process, such as the current folder or the signal
 * handlers, so they must not run side by side in one process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

#include "platform/desktop/DesktopMessageBox.h"
#include "platform/desktop/DesktopShell.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/TerminationSignals.h"
#include "support/Peers.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"

using TestSupport::EnvGuard;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Waits, processing events, until the condition holds or about `ms` passed.
bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Looked at only after the condition has failed, so a condition that already holds
        // succeeds without handling any event. The last round of events may carry the wait
        // somewhat past the limit.
        if (clock.elapsed() > ms) return false;
        TestSupport::Pump(20);
    }
    return true;
}

// The execute permission matters as much as the text: without it the classification sees a
// document and not a program.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(Q(path),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// --- desktop-entry splitting -------------------------------------------------------

TEST(DesktopShell, SplitsAsDesktopEntriesQuote) {
    // The input here is past the string escapes of a desktop file, so only the quoting is undone:
    // two backslashes within quotes give one. A dropped field code leaves no word behind, so "%u"
    // alone is no command at all, whereas a quoted empty string remains as an empty word.
    const struct {
        const char* command;
        std::optional<QStringList> words;
    } table[] = {
        {"mailer", QStringList{"mailer"}},
        {"mailer -compose  %u", QStringList{"mailer", "-compose"}},
        {"\"/opt/My Mail/mail\" --x", QStringList{"/opt/My Mail/mail", "--x"}},
        {"a \"q\\\"uote\" \"b\\\\s\" \"\\$HOME\"", QStringList{"a", "q\"uote", "b\\s", "$HOME"}},
        {"prog 100%% %F", QStringList{"prog", "100%"}},
        {"prog \"\"", QStringList{"prog", ""}},
        {"prog \"unterminated", std::nullopt},
        {"   ", std::nullopt},
        {"%u", std::nullopt},
    };
    for (const auto& row : table) {
        EXPECT_EQ(DesktopShell::SplitDesktopCommand(QString::fromUtf8(row.command)), row.words)
            << row.command;
    }
}

TEST(DesktopShell, ClassifiesTheWholeTextFirst) {
    TempDir dir;
    const std::string exe = dir.File("run me");  // a blank in the name: still one file
    WriteScript(exe, "exit 0");
    WriteFileBytes(dir.File("doc.txt"), "x");
    using Kind = DesktopShell::Kind;
    // The blank in "run me" shows why the whole text is tried first: split at once, it would name
    // a program "run" that does not exist. With arguments the path has to be quoted, and the
    // result is a command. Text whose first word leads to no program is nothing, even if that word
    // is an existing document.
    const struct {
        std::string target;
        Kind kind;
    } table[] = {
        {"", Kind::Nothing},
        {exe, Kind::Executable},
        {dir.File("doc.txt"), Kind::Document},
        {dir.Path().string(), Kind::Document},
        {"mailto:someone@example.org", Kind::Address},
        {"https://example.org/", Kind::Address},
        {"\"" + exe + "\" --compose", Kind::Command},
        {"sh -c true", Kind::Command},
        {dir.File("missing") + " arg", Kind::Nothing},
        {"no-such-program-here --flag", Kind::Nothing},
        {dir.File("doc.txt") + " arg", Kind::Nothing},  // not executable
    };
    for (const auto& row : table) {
        EXPECT_EQ(DesktopShell::Classify(Q(row.target)), row.kind) << row.target;
    }
}

// The opener's verdict, read from a stand-in opener that records its argument.
TEST(DesktopShell, OpenerExitCodesBecomeShellResults) {
    TempDir dir;
    const std::string log = dir.File("log");
    // How long the shell waits for the opener's verdict: an opener that ends
    // well inside it, and one still at work when it is over.
    constexpr int kVerdictMs = 1500;
    constexpr int kStillAtWorkMs = 300;
    // Exit code 0 is success and 2 a missing file; the other endings tried here, death by a signal
    // among them, count as a missing association.
    const struct {
        const char* body;
        long result;
        int waitMs;
    } table[] = {
        {"exit 0", DesktopShell::kSuccess, kVerdictMs},
        {"exit 2", DesktopShell::kFileNotFound, kVerdictMs},
        {"exit 3", DesktopShell::kNoAssociation, kVerdictMs},
        {"exit 4", DesktopShell::kNoAssociation, kVerdictMs},
        {"kill -9 $$", DesktopShell::kNoAssociation, kVerdictMs},
        // A handler still at work counts as success. (It lets go of the test's
        // output so that the test runner does not wait for it, and is ended below.)
        {"echo $$ > \"$0.pid\"; exec sleep 30 2>/dev/null", DesktopShell::kSuccess,
         kStillAtWorkMs},
    };
    for (const auto& row : table) {
        const std::string opener = dir.File("opener");
        // The argument is logged before the row's own ending runs, so even an opener that kills
        // itself has recorded it. Each run writes the log anew and without a line break, which
        // allows an exact comparison.
        WriteScript(opener, "printf '%s' \"$1\" > '" + log + "'\n" + row.body);
        DesktopShell shell(Q(opener), row.waitMs);
        EXPECT_EQ(shell.Open("mailto:someone@example.org", "open"), row.result) << row.body;
        // The one still at work may not have got to its first line yet.
        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(log) == "mailto:someone@example.org"; }))
            << row.body << ": " << ReadFileBytes(log);
    }
    // "$0" is the path of the script, so the id lands in opener.pid. As exec keeps the process id,
    // the number stored there is also that of the sleep that has to be ended.
    ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(dir.File("opener.pid")).empty(); }));
    const std::string stillRunning = ReadFileBytes(dir.File("opener.pid"));
    ::kill(static_cast<pid_t>(std::stol(stillRunning)), SIGTERM);
    // A document goes by its absolute path.
    WriteFileBytes(dir.File("doc.txt"), "x");
    DesktopShell shell(Q(dir.File("opener")), 1500);
    // Replaces the script of the last row, which would sleep again, with one that records its
    // argument and ends.
    WriteScript(dir.File("opener"), "printf '%s' \"$1\" > '" + log + "'");
    // Makes the bare name "doc.txt" resolvable; the opener is then expected to get the full path.
    QDir::setCurrent(Q(dir.Path().string()));
    EXPECT_EQ(shell.Open("doc.txt", "open"), DesktopShell::kSuccess);
    EXPECT_EQ(ReadFileBytes(log), dir.File("doc.txt"));
    // Steps out of the temporary directory before it goes away at the end of the test.
    QDir::setCurrent(QDir::tempPath());
}

TEST(DesktopShell, MissingOpenerAndUnknownTargetsFail) {
    DesktopShell noOpener(QStringLiteral("/nonexistent/opener"), 1000);
    EXPECT_EQ(noOpener.Open("https://example.org/", "open"), DesktopShell::kNoAssociation);
    // Text that names nothing is reported as a missing file even when there is no opener, which
    // keeps it apart from an address that nobody can open.
    EXPECT_EQ(noOpener.Open("", "open"), DesktopShell::kFileNotFound);
    EXPECT_EQ(noOpener.Open("no-such-program-here", "open"), DesktopShell::kFileNotFound);
    EXPECT_EQ(noOpener.Open("https://example.org/", "print"), DesktopShell::kNoAssociation);
}

// Programs start directly: the whole text as one file, or as a command with arguments.
TEST(DesktopShell, StartsProgramsDirectly) {
    TempDir dir;
    const std::string marker = dir.File("started");
    const std::string exe = dir.File("mail prog");
    // The shell's printf repeats its format for each argument and uses it once, with an empty
    // string, when there is none. A start without arguments thus adds "|", and the second start
    // below adds "-compose|a b|", which shows that "a b" arrived as one argument.
    WriteScript(exe, "printf '%s|' \"$@\" >> '" + marker + "'");
    // This opener does not exist, so success can only come from starting the program itself.
    DesktopShell shell(QStringLiteral("/nonexistent/opener"), 1000);

    EXPECT_EQ(shell.Open(exe, "open"), DesktopShell::kSuccess);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(marker) == "|"; })) << ReadFileBytes(marker);

    EXPECT_EQ(shell.Open("\"" + exe + "\" -compose \"a b\"", "open"), DesktopShell::kSuccess);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(marker) == "|-compose|a b|"; }))
        << ReadFileBytes(marker);
}

// --- single instance -----------------------------------------------------------------

TEST(SingleInstance, OneHolderAtATime) {
    TempDir dir;
    const QString path = Q(dir.File("ombrel.lock"));
    SingleInstanceLock first;
    ASSERT_TRUE(first.TryAcquire(path));
    EXPECT_TRUE(first.TryAcquire(path));  // held already
    SingleInstanceLock second;
    // Both objects live in the same process, so a lock that only told processes apart would let
    // the second one in.
    EXPECT_FALSE(second.TryAcquire(path));
    first.Release();
    EXPECT_TRUE(second.TryAcquire(path));
}

TEST(SingleInstance, LockOfAKilledProcessNeverBlocks) {
    TempDir dir;
    const QString path = Q(dir.File("ombrel.lock"));
    // A leftover file with a process id in it, as a crashed run leaves it.
    WriteFileBytes(dir.File("ombrel.lock"), "1\n");

    int ready[2];
    // The child answers through this pipe once it has tried the lock, so the checks below cannot
    // run ahead of it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child keeps the lock until it is killed. It must not leave this block, or it would go on
    // running the parent's tests as a second copy.
    if (child == 0) {
        SingleInstanceLock lock;
        const char ok = lock.TryAcquire(path) ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // Process 1 is always running, so a check that trusted the id in the leftover file would have
    // refused the child.
    EXPECT_EQ(ok, 'y');
    SingleInstanceLock mine;
    EXPECT_FALSE(mine.TryAcquire(path));  // the other process runs
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it has ended and its files are closed before the lock
    // is tried again. SIGKILL runs no destructor, so the lock is freed by the system and not by
    // the child.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mine.TryAcquire(path));  // and is gone
}

TEST(SingleInstance, RefusesALinkInPlaceOfTheLock) {
    TempDir dir;
    WriteFileBytes(dir.File("target"), "keep");
    // The link leads to an ordinary file that could be opened and locked. The attempt has to fail
    // all the same and leave the target's content alone.
    QFile::link(Q(dir.File("target")), Q(dir.File("ombrel.lock")));
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.TryAcquire(Q(dir.File("ombrel.lock"))));
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "keep");
}

TEST(SingleInstance, ALockThatCannotBeMadeIsNoOtherInstance) {
    TempDir dir;
    SingleInstanceLock lock;
    // The folder "missing" does not exist, so the file cannot be created. A result apart from
    // HeldElsewhere lets a caller tell this failure from a second running instance.
    EXPECT_EQ(lock.Acquire(Q(dir.File("missing/ombrel.lock"))),
              SingleInstanceLock::Result::Unavailable);
    EXPECT_FALSE(lock.Held());
    // A failed attempt leaves the object usable: the same lock succeeds with a path that can be
    // created.
    EXPECT_EQ(lock.Acquire(Q(dir.File("ombrel.lock"))), SingleInstanceLock::Result::Acquired);
    SingleInstanceLock other;
    EXPECT_EQ(other.Acquire(Q(dir.File("ombrel.lock"))), SingleInstanceLock::Result::HeldElsewhere);
}

TEST(SingleInstance, DefaultPathIsInTheRuntimeFolder) {
    TempDir dir;
    EnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().string());
    EXPECT_EQ(SingleInstanceLock::DefaultPath(), Q(dir.File("ombrel.lock")));
}

// --- message boxes ---------------------------------------------------------------------

// What a message box showed, read while it is open.
struct BoxSeen {
    QString title, text;
    // NoIcon and NoButton stay in place if no box was ever seen; no case expects them, so the
    // comparisons would fail.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

TEST(DesktopMessageBox, ShowsTheRequestAndReturnsTheAnswer) {
    struct Case {
        MessageBoxRequest request;
        // Escape is not a button of the box; it selects the key press in the timer's callback.
        QMessageBox::StandardButton press;
        MessageBoxResult expected;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::Icon icon;
    };
    MessageBoxRequest question{"Line one\r\n\r\nLine <b>two</b>", "Internal Error",
                               MessageBoxButtons::YesNo, MessageBoxIcon::Warning,
                               MessageBoxResult::Yes};
    MessageBoxRequest info{"Mail client not specified!", "Ombrel", MessageBoxButtons::OK,
                           MessageBoxIcon::Information, MessageBoxResult::OK};
    MessageBoxRequest cancel{"Sure?", "Ombrel", MessageBoxButtons::OKCancel,
                             MessageBoxIcon::Question, MessageBoxResult::Cancel};
    // The question is asked twice, since Escape has to answer No there although Yes is the default
    // button.
    const Case cases[] = {
        {question, QMessageBox::No, MessageBoxResult::No, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes, QMessageBox::Warning},
        {question, QMessageBox::Escape, MessageBoxResult::No, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes, QMessageBox::Warning},
        {info, QMessageBox::Ok, MessageBoxResult::OK, QMessageBox::Ok, QMessageBox::Ok,
         QMessageBox::Information},
        {cancel, QMessageBox::Escape, MessageBoxResult::Cancel,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Question},
    };
    for (const auto& c : cases) {
        BoxSeen seen;
        // ShowDesktopMessageBox returns only once the box is answered, so the answer has to come
        // from within the box's own event loop. The timer polls until a modal box is up, notes
        // what it shows and then presses the button or key. Without it the call would wait for a
        // person.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, press = c.press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                      : QMessageBox::NoButton;
            if (press == QMessageBox::Escape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(press)->click();
            }
            // Deleted later and not at once, because the timer is still in the middle of its own
            // timeout signal here.
            poll->deleteLater();
        });
        poll->start(20);
        EXPECT_EQ(ShowDesktopMessageBox(c.request), c.expected);
        EXPECT_EQ(seen.title, Q(c.request.title));
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(seen.icon, c.icon);
        // The request has "\r\n" line ends while the box is to hold plain "\n", so the expected
        // text is converted first. The "<b>" has to be still there as typed.
        QString text = Q(c.request.text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(seen.text, text);  // plain text, line breaks kept
    }
}

// --- fonts -----------------------------------------------------------------------------

// The test main installs the substitutions as the program does.
TEST(Fonts, LayoutFontsBecomeLiberationSans) {
    for (const char* family : {"MS Sans Serif", "Arial"}) {
        EXPECT_EQ(QFont::substitute(QString::fromLatin1(family))
                      .compare(QStringLiteral("Liberation Sans"), Qt::CaseInsensitive),
                  0)
            << family;
    }
    // The substitution table above can be checked on any machine, but the family really chosen
    // only where the font is installed, so the skip comes between the two checks.
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        OMBREL_SKIP_MISSING_PEER() << "Liberation Sans is not installed (fonts-liberation2)";
    }
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MS Sans Serif"), 8)).family(),
              QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"), 8)).family(),
              QStringLiteral("Liberation Sans"));
}

// --- termination signals ----------------------------------------------------------------

TEST(TerminationSignals, ArriveOnTheEventLoop) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        int received = 0;
        // Made anew for each signal and destroyed at the end of the pass, so every watcher starts
        // from handlers that the one before has put back.
        TerminationSignals watcher([&](int s) { received = s; });
        ASSERT_TRUE(watcher.Installed());
        ::raise(signalNumber);
        // raise returns after the handler has run, so a value that is still 0 shows that the call
        // waits for the event loop.
        EXPECT_EQ(received, 0);  // not inside the signal handler
        EXPECT_TRUE(WaitFor([&] { return received != 0; }, 5000));
        EXPECT_EQ(received, signalNumber);
    }
    // Gone with the watcher: the default action would end the process, so check
    // the handler was put back rather than raising.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A quit request (what a session manager sends when the session ends) reaches
// the call while the loops that run stay as they are: none returns into code
// that would go on after the program's end.
TEST(QuitRequests, ReachTheCallAndEndNoRunningLoop) {
    int calls = 0;
    bool innerRanOn = false;
    bool outerRanOn = false;
    {
        // Lives until the end of the block, around both loops, so the quit event sent from the
        // inner one passes through it.
        QuitRequests requests([&] { ++calls; });
        QEventLoop outer;
        QTimer::singleShot(0, &outer, [&] {
            QEventLoop inner;  // a modal window, say
            QTimer::singleShot(0, &inner, [&] {
                QEvent quit(QEvent::Quit);
                // sendEvent delivers the event before it returns, so the request has been dealt
                // with by the time the next timer is set.
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                // Can run only if the inner loop is still going after the quit request. Had the
                // request ended that loop, exec would return first and innerRanOn would stay
                // false.
                QTimer::singleShot(0, &inner, [&] {
                    innerRanOn = true;
                    inner.quit();
                });
            });
            inner.exec();
            // The same probe for the outer loop, set once the inner one has returned. If the outer
            // loop is ended early, by the request or by the time limit, outerRanOn stays false.
            QTimer::singleShot(0, &outer, [&] {
                outerRanOn = true;
                outer.quit();
            });
        });
        QTimer::singleShot(10000, &outer, &QEventLoop::quit);  // a bound, should all else fail
        outer.exec();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(innerRanOn) << "the quit request ended the inner loop";
        EXPECT_TRUE(outerRanOn) << "the quit request ended the outer loop";
    }
}

}  // namespace
