// The installed tree as a distribution would ship it: the rules install into a
// DESTDIR, the desktop's own validators read what was installed, the installed
// programs start from there, and the Debian package is built from the same rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The id is both a file name stem (desktop entry, metainfo, icons) and a value expected inside
// those files and in the window's WM_CLASS, so changing it means changing the installed files with
// it.
constexpr const char* AppId = "example.ombrel.Ombrel";

struct ToolRun {
    // Stays -1 for a program that did not start, ran out of time or crashed, so a comparison with
    // 0 cannot take any of these for success.
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program has ended or timeoutMs has passed. It never fails the test itself:
// callers judge the exit code and the two texts, which are kept apart because some checks want
// stdout alone.
ToolRun RunTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
            int timeoutMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolRun run;
    // waitForFinished is also false when the program could not be started. A missing and a hanging
    // program therefore both return here with -1 and empty texts.
    if (!process.waitForFinished(timeoutMs)) {
        TestSupport::StopProcess(process);
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// An environment in which no display can be reached.
QProcessEnvironment WithoutDisplay(const fs::path& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: with a value such as "offscreen" inherited from the test
    // run, a program that opens a display too early would still start and the test would not
    // notice.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    // Removing the variables is not enough, since Wayland clients and D-Bus also look for default
    // sockets in the runtime folder. Pointing it at the test's own folder cuts those off and also
    // makes it the place where the test puts ombrel.lock.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    // In a build with AddressSanitizer a leak report at exit would change the exit code, which the
    // callers compare with 0. Other builds ignore the variable.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

std::string ReadText(const fs::path& path) { return TestSupport::ReadFileBytes(path.string()); }

// One install into a DESTDIR for every case.
class Installed : public ::testing::Test {
protected:
    // Runs once, before the first case. The outcome is only stored here; SetUp judges it for each
    // case.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the prefix: with --prefix /usr the files land in root/usr
        // below the temporary folder, while the install rules still see /usr as their prefix and
        // the system's own /usr is left alone.
        env.insert(QStringLiteral("DESTDIR"), QString::fromStdString((s_dir->Path() / "root").string()));
        s_install = new ToolRun(RunTool(QStringLiteral("cmake"),
                                    {QStringLiteral("--install"), QStringLiteral(OMBREL_BINARY_DIR),
                                     QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                    env));
    }
    static void TearDownTestSuite() {
        delete s_install;
        delete s_dir;
    }
    // A fatal failure in SetUp keeps the test body from running, so a broken install shows cmake's
    // own output instead of a row of missing files.
    void SetUp() override {
        ASSERT_EQ(s_install->exitCode, 0) << s_install->out.toStdString() << s_install->err.toStdString();
    }

    // Every case gets the same tree, so a case must not change it: a file left in it would be seen
    // by the cases that run later.
    static fs::path Usr() { return s_dir->Path() / "root" / "usr"; }
    static fs::path DesktopEntry() { return Usr() / "share/applications" / (std::string(AppId) + ".desktop"); }
    static fs::path MetaInfo() { return Usr() / "share/metainfo" / (std::string(AppId) + ".metainfo.xml"); }

    // Static because the suite's set-up runs without a test object, and pointers so that the
    // folder is created only when the suite really runs.
    static TempDir* s_dir;
    static ToolRun* s_install;
};
TempDir* Installed::s_dir = nullptr;
ToolRun* Installed::s_install = nullptr;

TEST_F(Installed, TreeHoldsProgramsEntryIconsDescriptionManualsAndDocuments) {
    const std::string id = AppId;
    for (const std::string& file : std::vector<std::string>{"bin/ombrel", "bin/ombrel-check", "share/applications/" + id + ".desktop",
          "share/metainfo/" + id + ".metainfo.xml", "share/icons/hicolor/scalable/apps/" + id + ".svg",
          "share/man/man1/ombrel.1.gz", "share/man/man1/ombrel-check.1.gz", "share/doc/ombrel/README.md",
          "share/doc/ombrel/copyright", "share/doc/ombrel/changelog.Debian.gz",
          "share/doc/ombrel/LICENSE"}) {
        EXPECT_TRUE(fs::is_regular_file(Usr() / file)) << file;
    }
    for (const char* program : {"bin/ombrel", "bin/ombrel-check"}) {
        // The bit for others is checked because the programs must run for users who neither own
        // them nor share their group; starting them as the installing user would not show that it
        // is missing.
        EXPECT_NE(fs::status(Usr() / program).permissions() & fs::perms::others_exec, fs::perms::none) << program;
    }
    // Every PNG is as large as the folder it is in says.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        const fs::path png = Usr() / "share/icons/hicolor" / folder.toStdString() / "apps" / (id + ".png");
        const QImage image(QString::fromStdString(png.string()));
        // A missing or unreadable file gives a null image, so this stops the test with the path
        // before size and alpha are looked at.
        ASSERT_FALSE(image.isNull()) << png;
        EXPECT_EQ(image.size(), QSize(size, size)) << png;
        EXPECT_TRUE(image.hasAlphaChannel()) << png;
    }
    // The tray's states as status icons, each the tray icon's own pixels in
    // whole blocks, centred, at every size, and as SVG.
    const std::pair<const char*, const char*> states[] = {
        {"checking", "ico-check"}, {"mail", "ico-full"}, {"empty", "ico-empty"}};
    for (const auto& [state, art] : states) {
        const QImage source(QStringLiteral(OMBREL_SOURCE_DIR "/resources/mainwindow/%1.png").arg(QLatin1String(art)));
        // The loops below read source pixels 0 to 15 both ways, so a source of another size has to
        // end the test here.
        ASSERT_EQ(source.size(), QSize(16, 16)) << art;
        const std::string name = id + "-" + state;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const fs::path png = Usr() / "share/icons/hicolor" /
                                 QStringLiteral("%1x%1").arg(size).toStdString() / "status" / (name + ".png");
            const QImage image(QString::fromStdString(png.string()));
            ASSERT_EQ(image.size(), QSize(size, size)) << png;
            // Integer division gives the largest whole block, and the rest is split into equal
            // margins. Size 22 gives scale 1 and pad 3, 24 gives scale 1 and pad 4, 48 gives scale
            // 3 and pad 0.
            const int scale = size / 16;
            const int pad = (size - 16 * scale) / 2;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // One pixel stands for each block, the top right one. At size 48, source pixel
                    // (5, 2) is looked up at (0 + 15 + 2, 0 + 6) = (17, 6). The largest x is pad +
                    // 16 * scale - 1, still inside the image. pixel() includes alpha, so
                    // transparency must match too.
                    ASSERT_EQ(image.pixel(pad + x * scale + scale - 1, pad + y * scale), source.pixel(x, y))
                        << png << " at " << x << "," << y;
                }
            }
        }
        EXPECT_THAT(ReadText(Usr() / "share/icons/hicolor/scalable/status" / (name + ".svg")),
                    HasSubstr("viewBox=\"0 0 16 16\""));
    }
    const std::string svg = ReadText(Usr() / "share/icons/hicolor/scalable/apps" / (id + ".svg"));
    EXPECT_THAT(svg, HasSubstr("<svg"));
    EXPECT_THAT(svg, HasSubstr("viewBox=\"0 0 16 16\""));
    EXPECT_THAT(ReadText(Usr() / "share/doc/ombrel/LICENSE"), HasSubstr("GNU GENERAL PUBLIC LICENSE"));
    EXPECT_THAT(ReadText(Usr() / "share/doc/ombrel/LICENSE"), HasSubstr("Version 3, 29 June 2007"));
}

TEST_F(Installed, OneApplicationIdNamesEntryIconDescriptionAndLaunchable) {
    const std::string entry = ReadText(DesktopEntry());
    // The line breaks on both sides make this match a whole line: neither a longer value nor a
    // longer key ending in "Icon" would pass.
    EXPECT_THAT(entry, HasSubstr("\nIcon=" + std::string(AppId) + "\n"));
    EXPECT_THAT(entry, HasSubstr("\nStartupWMClass=" + std::string(AppId) + "\n"));
    EXPECT_THAT(entry, HasSubstr("\nCategories=Network;Email;\n"));
    EXPECT_THAT(entry, HasSubstr("\nExec=ombrel\n"));
    // Only the key is required here; its text is free to change.
    EXPECT_THAT(entry, HasSubstr("\nComment="));
    const std::string info = ReadText(MetaInfo());
    EXPECT_THAT(info, HasSubstr("<id>" + std::string(AppId) + "</id>"));
    EXPECT_THAT(info, HasSubstr("<launchable type=\"desktop-id\">" + std::string(AppId) + ".desktop</launchable>"));
    EXPECT_THAT(info, HasSubstr("<project_license>GPL-3.0-or-later</project_license>"));
    EXPECT_THAT(info, HasSubstr("<metadata_license>CC0-1.0</metadata_license>"));
    // The tag is left open in the pattern so that further attributes may follow the version. The
    // same version is written out in the --version checks and in the package's file name below, so
    // a new release changes all of them.
    EXPECT_THAT(info, HasSubstr("<release version=\"1.0.7\""));
    EXPECT_THAT(info, HasSubstr("<content_rating type=\"oars-1.1\"/>"));
    EXPECT_THAT(info, Not(HasSubstr("@")));  // every placeholder was filled
}

TEST_F(Installed, DesktopEntryPassesItsValidatorWithoutAWord) {
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        OMBREL_SKIP_MISSING_PEER() << "desktop-file-validate is not installed";
    const ToolRun run = RunTool(QStringLiteral("desktop-file-validate"), {QString::fromStdString(DesktopEntry().string())});
    EXPECT_EQ(run.exitCode, 0);
    // The exit code alone is not enough, because the validator can print warnings and hints and
    // still return 0.
    EXPECT_EQ(run.out.toStdString() + run.err.toStdString(), "");
}

TEST_F(Installed, MetaInfoPassesItsValidatorWithoutErrorOrWarning) {
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        OMBREL_SKIP_MISSING_PEER() << "appstreamcli is not installed";
    // With --no-net the links in the description are not fetched, so the result does not depend on
    // a network.
    const ToolRun run = RunTool(QStringLiteral("appstreamcli"),
                            {QStringLiteral("validate"), QStringLiteral("--no-net"),
                             QString::fromStdString(MetaInfo().string())});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // Warnings and errors are lines "W: ..." and "E: ..."; remarks ("I:", "P:") may stay.
    const QRegularExpression complaint(QStringLiteral("^[WE]: "), QRegularExpression::MultilineOption);
    // In multiline mode ^ matches at the start of each line, so a complaint is found anywhere in
    // the output and not just at its beginning.
    EXPECT_FALSE(complaint.match(run.out + run.err).hasMatch()) << run.out.toStdString();
}

TEST_F(Installed, ProgramsAnswerHelpAndVersionWithoutADisplayOrTheRunningInstance) {
    TempDir runtime;
    // The XDG rules ask for a runtime folder that only its owner can enter, and Qt warns about one
    // with wider permissions.
    fs::permissions(runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
    // A running instance holds the lock: the answers come all the same, and
    // nothing knocks at the running one's door.
    const std::string lock = (runtime.Path() / "ombrel.lock").string();
    // O_CLOEXEC keeps the descriptor out of the programs started below. An inherited one would
    // share this very lock instead of meeting it as a stranger's.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The lock belongs to the open file, so it holds until fd is closed after the last run.
    // LOCK_NB makes an unexpected holder fail the test instead of blocking it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QProcessEnvironment env = WithoutDisplay(runtime.Path());
    for (const char* program : {"ombrel", "ombrel-check"}) {
        const QString path = QString::fromStdString((Usr() / "bin" / program).string());
        // A program that waited for the lock or a display would run into the 30 seconds and come
        // back as -1.
        const ToolRun version = RunTool(path, {QStringLiteral("--version")}, env, 30000);
        EXPECT_EQ(version.exitCode, 0) << program << version.err.toStdString();
        // Compared as a whole, so any extra line on stdout fails.
        EXPECT_EQ(version.out.toStdString(), std::string(program) + " 1.0.7\n");
        const ToolRun help = RunTool(path, {QStringLiteral("--help")}, env, 30000);
        EXPECT_EQ(help.exitCode, 0) << program << help.err.toStdString();
        EXPECT_THAT(help.out.toStdString(), HasSubstr("Usage: " + std::string(program)));
        EXPECT_THAT(help.out.toStdString(), HasSubstr("--version"));
    }
    EXPECT_FALSE(fs::exists(runtime.Path() / "ombrel.socket"));
    ::close(fd);
}

TEST_F(Installed, InstalledProgramStartsAndItsWindowCarriesTheApplicationId) {
    const std::string missing = DesktopSession::MissingTools();
    if (!missing.empty()) OMBREL_SKIP_MISSING_PEER() << "missing: " << missing;
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) OMBREL_SKIP_MISSING_PEER() << "missing: xprop";
    TempDir dir;
    DesktopSession session(dir.Path() / "session");
    std::string why;
    ASSERT_TRUE(session.Start(&why)) << why;
    // The program folder is the installed bin itself and nothing is copied into it, so what starts
    // is the very file the install rules wrote.
    DesktopProgram program(session, Usr() / "bin");
    ASSERT_TRUE(program.Start());
    const auto window = program.WaitForWindow(TestSupport::Windows::Main(), 20000);
    ASSERT_TRUE(window.has_value()) << ReadText(program.ErrorLog());
    // xprop prints WM_CLASS as two quoted strings, instance and class. With its quotes in the
    // pattern the id must be one of them in full.
    const QString wmClass = session.Run(QStringLiteral("xprop"),
                                        {QStringLiteral("-id"), QString::number(window->id), QStringLiteral("WM_CLASS")});
    EXPECT_THAT(wmClass.toStdString(), HasSubstr("\"" + std::string(AppId) + "\""));
    // An installed copy keeps its files in the user's config folder, never beside itself.
    EXPECT_TRUE(fs::is_directory(dir.Path() / "session/config/ombrel"));
    EXPECT_FALSE(fs::exists(Usr() / "bin/accounts.ini"));
}

// The Debian package from the same rules: its dependencies are read from the
// binaries, it holds the installed tree, and the programs in it run.
TEST(DebianPackage, BuildsWithDependenciesFromTheBinariesAndItsProgramsRun) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) OMBREL_SKIP_MISSING_PEER() << "missing: " << tool;
    }
    TempDir dir;
    const ToolRun pack = RunTool(QStringLiteral("cpack"),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                              QStringLiteral(OMBREL_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                              QString::fromStdString(dir.Path().string())},
                             QProcessEnvironment::systemEnvironment(), 240000);
    ASSERT_EQ(pack.exitCode, 0) << pack.out.toStdString() << pack.err.toStdString();
    fs::path deb;
    // The iterator does not descend, so only packages at the top of the output folder count, not
    // anything cpack leaves in subfolders.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a test for the beginning of the name. The architecture after
        // the last underscore is left open, so ombrel_1.0.7-1_amd64.deb and its arm64 counterpart
        // both match.
        if (name.rfind("ombrel_1.0.7-1_", 0) == 0 && entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << pack.out.toStdString();
    const QString debPath = QString::fromStdString(deb.string());

    // Asked for more than one field, dpkg-deb puts the field's name before each value, which the
    // "Package: " check relies on. Asked for one, as for Recommends further down, it prints the
    // bare value.
    const ToolRun fields = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), debPath, QStringLiteral("Package"),
                                                           QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0);
    const std::string control = fields.out.toStdString();
    EXPECT_THAT(control, HasSubstr("Package: ombrel\n"));
    // Parts of names are enough here, so a package with a suffix, such as libqt6core6t64, or with
    // a version behind it is found as well.
    for (const char* library : {"libc6", "libqt6core6", "libqt6network6", "libqt6widgets6", "libstdc++6"})
        EXPECT_THAT(control, HasSubstr(library)) << control;

    const ToolRun listing = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), debPath});
    for (const std::string& file : std::vector<std::string>{"./usr/bin/ombrel", "./usr/bin/ombrel-check",
                                   "./usr/share/applications/" + std::string(AppId) + ".desktop",
                                   "./usr/share/doc/ombrel/LICENSE"}) {
        // Each line of the listing ends with the path, so the line break pins the end of the name:
        // ombrel-check cannot stand in for ombrel, nor a symbolic link, whose line goes on with
        // its target.
        EXPECT_THAT(listing.out.toStdString(), HasSubstr(file + "\n"));
    }

    // Debian's package checker finds no error (it is installed with the tests).
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
        OMBREL_SKIP_MISSING_PEER() << "lintian is not installed";
    }
    const ToolRun lint = RunTool(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), debPath},
                                 QProcessEnvironment::systemEnvironment(), 240000);
    std::string errors;
    for (const QString& line : lint.out.split(u'\n')) {
        // Only lines marked as errors are collected; warnings and remarks do not fail the test.
        if (line.startsWith(QStringLiteral("E:"))) errors += line.toStdString() + "\n";
    }
    EXPECT_TRUE(errors.empty()) << errors;
    // Looked for by name in the whole output, so it fails the test whatever severity lintian gives
    // it.
    EXPECT_FALSE(lint.out.contains(QStringLiteral("uncompressed-manual-page")));
    const ToolRun recommends = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), debPath, QStringLiteral("Recommends")});
    for (const char* package : {"ca-certificates", "libcanberra0", "sound-theme-freedesktop"}) {
        EXPECT_THAT(recommends.out.toStdString(), HasSubstr(package));
    }

    const fs::path unpacked = dir.Path() / "unpacked";
    // -x only unpacks the files: it needs no root, installs nothing and runs no maintainer
    // scripts.
    ASSERT_EQ(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), debPath,
                                                   QString::fromStdString(unpacked.string())})
                  .exitCode,
              0);
    fs::create_directories(dir.Path() / "run");
    fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    for (const char* program : {"ombrel", "ombrel-check"}) {
        // The programs are started from the unpacked package, not from the build folder, so damage
        // done while packing would show here.
        const ToolRun version = RunTool(QString::fromStdString((unpacked / "usr/bin" / program).string()),
                                    {QStringLiteral("--version")}, WithoutDisplay(dir.Path() / "run"), 30000);
        EXPECT_EQ(version.exitCode, 0) << program;
        EXPECT_EQ(version.out.toStdString(), std::string(program) + " 1.0.7\n");
    }
}

}  // namespace
