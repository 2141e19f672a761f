// The README's commands as a reader types them: the portable copy (from a
// release build's folder) and the status-bar snippets, run with bash in a
// home folder of the test's own, against the programs built here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> ReadmeLines() {
    std::ifstream in(OMBREL_SOURCE_DIR "/README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code lines (indented by four blanks) that hold `mark`, without the indent.
std::vector<std::string> CodeLinesWith(const std::string& mark) {
    std::vector<std::string> found;
    for (const std::string& line : ReadmeLines()) {
        if (line.rfind("    ", 0) == 0 && line.find(mark) != std::string::npos) found.push_back(line.substr(4));
    }
    return found;
}

struct ShellRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ReadmeCommands : public ::testing::Test {
protected:
    ReadmeCommands() {
        fs::create_directories(home);
        fs::create_directories(work);
        // The README's commands run in the source folder, where a release build is build-release.
        fs::create_directory_symlink(OMBREL_BINARY_DIR, work / "build-release");
        fs::create_directories(home / ".config");
        fs::permissions(home / ".config", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    ShellRun Bash(const std::string& script, const QString& path = {}) {
        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / ".config").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!path.isEmpty()) {
            environment.insert(QStringLiteral("PATH"), path + u':' + environment.value(QStringLiteral("PATH")));
        }
        bash.setProcessEnvironment(environment);
        bash.setWorkingDirectory(QString::fromStdString(work.string()));
        bash.start(QStringLiteral("bash"), {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"),
                                            QString::fromStdString(script)});
        ShellRun run;
        if (!bash.waitForFinished(60000)) {
            bash.kill();
            bash.waitForFinished();
            return run;
        }
        run.exitCode = bash.exitCode();
        run.out = bash.readAllStandardOutput().toStdString();
        run.err = bash.readAllStandardError().toStdString();
        return run;
    }

    TestSupport::TempDir dir;
    fs::path home = dir.Path() / "home";
    fs::path work = dir.Path() / "source";
    fs::path runtime = dir.Path() / "run";
};

TEST_F(ReadmeCommands, ThePortableCopyAndTheStatusBarSnippetsRunAsWritten) {
    // The portable copy: every line of its commands, in order.
    const std::vector<std::string> portable = CodeLinesWith("ombrel-portable");
    ASSERT_FALSE(portable.empty()) << "the README gives no portable copy";
    std::string script;
    for (const std::string& line : portable) script += line + "\n";
    const ShellRun copy = Bash(script);
    ASSERT_EQ(copy.exitCode, 0) << script << copy.err;
    const fs::path folder = home / "ombrel-portable";
    for (const char* file : {"ombrel", "ombrel-check", "libombrel-keyring.so", "settings.ini"}) {
        EXPECT_TRUE(fs::exists(folder / file)) << file << " is not in the portable copy";
    }
    // The copy keeps its files beside itself: an account written there is the one it checks.
    std::ofstream(folder / "accounts.ini", std::ios::binary)
        << "Accounts=1\r\nAccount1=Work\r\nWork->ServerType=0\r\n";
    const ShellRun checked = Bash("ombrel-check", QString::fromStdString(folder.string()));
    EXPECT_THAT(checked.out, HasSubstr("Work: ERR:")) << checked.err;
    fs::remove(folder / "accounts.ini");

    // The status-bar snippets, with the portable copy on the PATH and no accounts.
    const QString path = QString::fromStdString(folder.string());
    const ShellRun none = Bash("ombrel-check", path);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "No accounts\n");
    const std::vector<std::string> waybar =
        CodeLinesWith("\"exec\": \"ombrel-check --waybar --watch\"");
    ASSERT_EQ(waybar.size(), 1u);
    const ShellRun bar = Bash("ombrel-check --waybar", path);
    EXPECT_EQ(bar.exitCode, 0);
    EXPECT_THAT(bar.out, HasSubstr("\"tooltip\": \"No accounts\""));
    // The watch prints its first line at once and runs until it is told to end;
    // an interval of ten seconds of 100 ms passes meanwhile, and prints nothing new.
    const ShellRun watch = Bash(
        "OMBREL_TEST_SECOND_MS=100 timeout -s TERM 1.5 ombrel-check --waybar --watch --interval 10",
        path);
    EXPECT_EQ(watch.exitCode, 124) << "still watching when told to end";
    EXPECT_THAT(watch.out, HasSubstr("\"tooltip\": \"No accounts\""));
    EXPECT_EQ(watch.out.find('\n'), watch.out.size() - 1) << "one line while nothing changes";
    for (const std::string& prefix : {std::string("exec = "), std::string("command=")}) {
        std::string command;
        for (const std::string& line : CodeLinesWith("ombrel-check --waybar")) {
            if (line.rfind(prefix, 0) == 0) command = line.substr(prefix.size());
        }
        ASSERT_FALSE(command.empty()) << "no " << prefix << " snippet";
        const ShellRun snippet = Bash(command, path);
        EXPECT_EQ(snippet.exitCode, 0) << command << snippet.err;
        EXPECT_THAT(snippet.out, HasSubstr("mail 0")) << command;
    }
}

}  // namespace
