// The controls on a real X display: a desktop session of its own (Xvfb, the
// trayer tray host), and the probe program with one Systray, a title strip and a link.
// Without a session bus Qt embeds the icon by XEmbed; xdotool clicks and drags.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

using TestSupport::DesktopSession;
using TestSupport::Installed;

class RealDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty()) {
            s_skip = "display tools missing: " + missing;
            return;
        }
        s_folder = std::make_unique<TestSupport::TempDir>();
        s_session = std::make_unique<DesktopSession>(s_folder->Path() / "session");
        // A failure here fails every case (a fatal failure in SetUpTestSuite
        // would only skip them).
        if (std::string why; !s_session->Start(&why)) {
            s_failure = why;
            return;
        }
        s_env = s_session->Environment();
        s_probe = Start(OMBREL_TRAY_PROBE, {});
        if (s_probe->state() != QProcess::Running) {
            s_failure = "the probe did not start";
            return;
        }
        // The probe reports the icon's place once the host has embedded it.
        QElapsedTimer timer;
        timer.start();
        while (s_geometry.isEmpty() && timer.elapsed() < 20000) {
            s_probe->waitForReadyRead(200);
            ReadProbe();
        }
    }

    static void TearDownTestSuite() {
        if (s_probe) {
            s_probe->closeWriteChannel();
            TestSupport::StopProcess(*s_probe);
            s_probe.reset();
        }
        s_session.reset();
        s_folder.reset();
    }

    void SetUp() override {
        if (!s_skip.empty()) OMBREL_SKIP_MISSING_PEER() << s_skip;
        ASSERT_TRUE(s_failure.empty()) << s_failure;
        ASSERT_FALSE(s_geometry.isEmpty()) << "the icon never appeared in the tray";
        ReadProbe();
        s_events.clear();
    }

    static std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(s_env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, args);
        process->waitForStarted(5000);
        return process;
    }

    static void ReadProbe() {
        while (s_probe && s_probe->canReadLine()) {
            const QString line = QString::fromUtf8(s_probe->readLine()).trimmed();
            if (line.startsWith(QLatin1String("GEOMETRY "))) {
                const QStringList parts = line.split(' ');
                s_geometry =
                    QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
            } else if (line.startsWith(QLatin1String("HOST "))) {
                s_host = line.mid(5).toStdString();
            } else if (line.startsWith(QLatin1String("WINDOW "))) {
                s_window = QPoint(line.section(' ', 1, 1).toInt(), line.section(' ', 2, 2).toInt());
                s_log.push_back(line.toStdString());
            } else if (line.startsWith(QLatin1String("OUTLINES "))) {
                s_outlines = line.section(' ', 1, 1).toInt();
                s_log.push_back(line.toStdString());
            } else if (line.startsWith(QLatin1String("LINKAT "))) {
                s_linkAt = QPoint(line.section(' ', 1, 1).toInt(), line.section(' ', 2, 2).toInt());
            } else if (line.startsWith(QLatin1String("LINK "))) {
                s_link.push_back(line.mid(5).toStdString());
            } else if (line.startsWith(QLatin1String("EVENT "))) {
                s_events.push_back(line.section(' ', 1, 1).toStdString());
            }
        }
    }

    // Waits until `count` events came (or a few seconds passed) and returns them.
    static std::vector<std::string> Events(std::size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (s_events.size() < count && timer.elapsed() < 5000) {
            s_probe->waitForReadyRead(100);
            ReadProbe();
        }
        // Anything beyond the expected events shows as well once the probe has
        // handled all the input sent to it.
        const std::vector<TestSupport::DesktopWindow> windows = s_session->WindowsOf(s_probe->processId());
        EXPECT_TRUE(!windows.empty() && s_session->Settle(windows.front().id)) << "the probe did not answer";
        s_probe->waitForReadyRead(50);
        ReadProbe();
        return s_events;
    }

    static bool XDoTool(const QStringList& args) {
        QProcess tool;
        tool.setProcessEnvironment(s_env);
        tool.start(QStringLiteral("xdotool"), args);
        return tool.waitForFinished(5000) && tool.exitCode() == 0;
    }

    static QString Centre(int coordinate) { return QString::number(coordinate); }

    static inline std::string s_skip;
    static inline std::string s_failure;
    static inline std::unique_ptr<TestSupport::TempDir> s_folder;
    static inline std::unique_ptr<DesktopSession> s_session;
    static inline QProcessEnvironment s_env;
    static inline std::unique_ptr<QProcess> s_probe;
    static inline QRect s_geometry;
    static inline std::string s_host;
    static inline std::vector<std::string> s_events;
    static inline QPoint s_window;
    static inline int s_outlines = -1;
    static inline std::vector<std::string> s_log;
    static inline std::vector<std::string> s_link;  // the link's hover events
    static inline QPoint s_linkAt;                  // the link's top-left on the screen
    static QStringList At(QPoint p) {
        return {QString::number(p.x()), QString::number(p.y())};
    }  // window places and outline counts, in order

    // Reads the probe until `done` holds or a few seconds passed.
    template <typename Done>
    static bool Await(Done done) {
        QElapsedTimer timer;
        timer.start();
        ReadProbe();
        while (!done() && timer.elapsed() < 5000) {
            s_probe->waitForReadyRead(50);
            ReadProbe();
        }
        return done();
    }
};

TEST_F(RealDisplay, IconIsEmbeddedAndShown) {
    EXPECT_EQ(s_host, "XEmbed");
    EXPECT_TRUE(QRect(0, 0, 1024, 24).contains(s_geometry)) << "in trayer's strip along the top";
    if (!Installed("import")) OMBREL_SKIP_MISSING_PEER() << "ImageMagick is not installed";
    QProcess import;
    import.setProcessEnvironment(s_env);
    const QPoint c = s_geometry.center();
    import.start(QStringLiteral("import"),
                 {"-window", "root", "-crop", QStringLiteral("1x1+%1+%2").arg(c.x()).arg(c.y()),
                  "-depth", "8", "txt:-"});
    ASSERT_TRUE(import.waitForFinished(10000));
    EXPECT_NE(QString::fromUtf8(import.readAllStandardOutput()).indexOf(QLatin1String("#FF0000")),
              -1)
        << "the probe's red icon is on the screen";
}

TEST_F(RealDisplay, RightClickRaisesDownThenUpAfterMouseMoves) {
    const QPoint c = s_geometry.center();
    ASSERT_TRUE(XDoTool({"mousemove", Centre(c.x()), Centre(c.y()), "click", "3"}));
    EXPECT_EQ(Events(4),
              (std::vector<std::string>{"MouseMove", "RButtonDown", "MouseMove", "RButtonUp"}));
}

TEST_F(RealDisplay, LeftDoubleClickArrivesAsTheShellReportsIt) {
    const QPoint c = s_geometry.center();
    ASSERT_TRUE(XDoTool({"mousemove", Centre(c.x()), Centre(c.y()), "click", "--repeat", "2",
                         "--delay", "80", "1"}));
    EXPECT_EQ(Events(8),
              (std::vector<std::string>{"MouseMove", "LButtonDown", "MouseMove", "LButtonUp",
                                        "MouseMove", "LButtonDblClick", "MouseMove", "LButtonUp"}));
}

// The title strip drags its window on a real display: the dotted outline
// follows the pointer, the window moves once, at the release.
TEST_F(RealDisplay, TitleStripDragsItsWindowWithAnOutline) {
    ASSERT_TRUE(Await([] { return !s_window.isNull() && s_outlines == 0; }));
    const QPoint start = s_window;
    const QPoint target = start + QPoint(60, 60);
    s_log.clear();
    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(start + QPoint(50, 8)) +
                        QStringList{"mousedown", "1"}));
    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(start + QPoint(70, 30))));
    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(start + QPoint(110, 68))));
    EXPECT_TRUE(Await([] { return s_outlines == 1; })) << "an outline shows while dragging";
    EXPECT_EQ(s_window, start) << "the window waits for the release";
    ASSERT_TRUE(XDoTool({"mouseup", "1"}));
    EXPECT_TRUE(Await([&] { return s_window == target && s_outlines == 0; }));
    // The window moved exactly once, straight to its new place.
    std::vector<std::string> moves;
    for (const auto& line : s_log) {
        if (line.rfind("WINDOW ", 0) == 0) moves.push_back(line);
    }
    EXPECT_EQ(moves,
              (std::vector<std::string>{
                  QStringLiteral("WINDOW %1 %2").arg(target.x()).arg(target.y()).toStdString()}));
}

// Another program's window put over a hovered link counts as outside: one
// MouseOut, and the hover returns only with a move over the link again.
TEST_F(RealDisplay, AnotherProgramsWindowOverTheLinkEndsTheHover) {
    if (!Installed("xmessage")) OMBREL_SKIP_MISSING_PEER() << "xmessage is not installed (x11-utils)";
    ASSERT_TRUE(Await([] { return !s_linkAt.isNull(); }));
    s_link.clear();
    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(s_linkAt + QPoint(30, 10))));
    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(s_linkAt + QPoint(32, 11))));
    ASSERT_TRUE(Await([] { return !s_link.empty() && s_link.back() == "MouseMove"; }));
    s_link.clear();

    QProcess cover;
    cover.setProcessEnvironment(s_env);
    const QPoint coverAt = s_linkAt - QPoint(40, 20);
    cover.start(QStringLiteral("xmessage"),
                {"-geometry", QStringLiteral("300x100+%1+%2").arg(coverAt.x()).arg(coverAt.y()),
                 "a window over the link"});
    ASSERT_TRUE(cover.waitForStarted(5000));
    // xmessage may take a while to map on a loaded machine: wait for the
    // MouseOut itself, not for any event.
    EXPECT_TRUE(Await([] {
        return std::find(s_link.begin(), s_link.end(), "MouseOut") != s_link.end();
    }));
    QThread::msleep(300);  // a second MouseOut would show by now
    ReadProbe();
    // A move made before the cover came may still be on its way on a loaded
    // machine; what follows it must be the one MouseOut.
    while (!s_link.empty() && s_link.front() == "MouseMove") s_link.erase(s_link.begin());
    EXPECT_EQ(s_link, (std::vector<std::string>{"MouseOut"}));
    cover.kill();
    cover.waitForFinished(3000);

    ASSERT_TRUE(XDoTool(QStringList{"mousemove"} + At(s_linkAt + QPoint(35, 12))));
    EXPECT_TRUE(Await([] { return s_link.size() >= 2; }));
    EXPECT_EQ(s_link.at(1), "MouseMove") << "a move over the link hovers it again";
    EXPECT_EQ(std::count(s_link.begin(), s_link.end(), "MouseOut"), 1);
}

}  // namespace
