/*
 * Checks a registry whose keys are answered from desktop entry files. The fixture points the home
 * and XDG variables into a temporary folder and puts the registry into the fake platform, where
 * the static MRegistry calls reach it. Mail programs are read from the applications folders, the
 * user's ahead of the system's, and cannot be changed through the registry. The Run value "Ombrel"
 * stands for one autostart file, which can be written, read and deleted. Tests lay out files first
 * and then query key paths; a file added between two reads is seen by the next one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/MRegistry.h"
#include "platform/DesktopRegistry.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::EnvGuard;
using TestSupport::TempDir;
namespace fs = std::filesystem;
constexpr RegRoot HKLM = RegRoot::LocalMachine;
const std::string kMail = MRegistry::kMailClientsKey;
const std::string kRun = MRegistry::kRunKey;

// The parts are joined with nothing between them, so kMail must end with a separator and the
// suffix must begin with one.
std::string CommandKey(const std::string& program) {
    return kMail + program + MRegistry::kOpenCommandSuffix;
}

// A home with its own data and config folders; the system data folders are
// replaced by one of the test's, so the machine's own entries stay out.
class DesktopRegistryTest : public ::testing::Test {
protected:
    // The members are initialized in the order of their declaration, not of this list: m_dir has
    // to exist before the guards ask it for paths.
    DesktopRegistryTest()
        : m_home("HOME", m_dir.Path().string()),
          m_dataHome("XDG_DATA_HOME", m_dir.File("data-home")),
          m_dataDirs("XDG_DATA_DIRS", m_dir.File("data-sys")),
          m_configHome("XDG_CONFIG_HOME", m_dir.File("config")),
          m_guard(m_platform) {
        // The guard has installed the platform by now, but nothing reads its registry before this
        // line.
        m_platform.registry = &m_registry;
    }

    // The relative path may hold a folder, as in "vendor/alpha.desktop", so the parent is created
    // and not just "applications".
    void Entry(const std::string& folder, const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(m_dir.File(folder)) / "applications" / relative;
        fs::create_directories(path.parent_path());
        TestSupport::WriteFileBytes(path.string(), text);
    }

    // The text ends inside the [Desktop Entry] group with a line break, so callers can append keys
    // such as "Hidden=true". mailto stands second in MimeType, so the whole list has to be
    // searched.
    static std::string MailEntry(const std::string& name, const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
               "\nMimeType=text/html;x-scheme-handler/mailto;\n";
    }

    // Declared first and so destroyed last, after everything that refers to its paths.
    TempDir m_dir;
    EnvGuard m_home, m_dataHome, m_dataDirs, m_configHome;
    TestSupport::FakePlatform m_platform;
    DesktopRegistry m_registry;
    // Declared last and so destroyed first, while the platform and registry it makes reachable
    // still exist.
    PlatformGuard m_guard;
};

// Nine files are laid out and two qualify; each of the others fails on one point, so a dropped
// condition shows up as an extra name.
TEST_F(DesktopRegistryTest, MailProgramsComeFromMailtoHandlersSortedByName) {
    Entry("data-sys", "zmail.desktop", MailEntry("Zmail", "zmail %u"));
    // An entry in a subfolder counts too.
    Entry("data-sys", "vendor/alpha.desktop",
          MailEntry("alpha Mail", "/opt/alpha/bin/alpha -compose %U"));
    // This one shares text/html with the mail programs but handles http, not mailto.
    Entry("data-sys", "browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
          "MimeType=text/html;x-scheme-handler/http;\n");
    Entry("data-sys", "hidden.desktop", MailEntry("Hidden", "hidden") + "Hidden=true\n");
    Entry(
        "data-sys", "link.desktop",
        "[Desktop Entry]\nType=Link\nName=Link\nURL=mailto:x\nMimeType=x-scheme-handler/mailto\n");
    // TryExec names a program that does not exist, so the entry counts as not installed.
    Entry("data-sys", "gone.desktop", MailEntry("Gone", "gone") + "TryExec=/nonexistent/gone\n");
    // The mailto line belongs to the second group and says nothing about the entry itself.
    Entry("data-sys", "other-group.desktop",
          "[Desktop Entry]\nType=Application\nName=Grouped\nExec=grouped\n"
          "[Desktop Action x]\nMimeType=x-scheme-handler/mailto\n");
    Entry("data-sys", "noexec.desktop",
          "[Desktop Entry]\nType=Application\nName=NoExec\nMimeType=x-scheme-handler/mailto\n");
    // The content would qualify; only the file's extension rules it out.
    Entry("data-sys", "readme.txt", MailEntry("Text", "text"));

    // The order ignores case: by bytes "Zmail" would come before "alpha Mail".
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"alpha Mail", "Zmail"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("alpha Mail"), ""),
              "/opt/alpha/bin/alpha -compose");
    // Key names are matched without regard to case.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("ZMAIL"), ""), "zmail");
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail + "Zmail"), (Strings{"shell"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Browser"), ""), "");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Hidden"), ""), "");
    // A key on the way to the command has no value of its own, so the default comes back.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail + "Zmail\\shell\\open", ""), "");
}

TEST_F(DesktopRegistryTest, UserEntriesHideSystemEntriesOfTheSameId) {
    Entry("data-sys", "mailer.desktop", MailEntry("Mailer", "mailer --system"));
    Entry("data-home", "mailer.desktop", MailEntry("Mailer", "mailer --mine"));
    Entry("data-sys", "old.desktop", MailEntry("Old", "old"));
    // A hidden entry of the user removes the program altogether; the system's entry does not show
    // through again.
    Entry("data-home", "old.desktop", MailEntry("Old", "old") + "Hidden=true\n");

    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Mailer"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Mailer"), ""), "mailer --mine");
}

TEST_F(DesktopRegistryTest, ExecLinesLoseTheirFieldCodesAndKeepTheirQuoting) {
    struct Case {
        const char* exec;  // as written in the file
        const char* command;
    };
    // A field code goes but the rest of its word stays: "--to=%u" becomes "--to=". In the
    // backslash row the file holds four; reading the file's string escapes leaves two, and the
    // quoted argument keeps both for the shell. An unterminated quote gives no command at all.
    const Case cases[] = {
        {"mailer %u", "mailer"},
        {"mailer -compose %U %i %c %k", "mailer -compose"},
        {"mailer --to=%u --done", "mailer --to= --done"},
        {"\"/opt/My Mail/mailer\" %u", "\"/opt/My Mail/mailer\""},
        {"mailer 100%%", "mailer 100%%"},  // a literal "%", read back by the shell
        {"mailer \"a \\\\\\\\ b\"", "mailer \"a \\\\ b\""},  // a backslash inside quotes
        {"mailer \"--subject=a b\" %u", "mailer \"--subject=a b\""},
        {"mailer\\s-x", "mailer -x"},  // "\s" is a space before the line is split
        {"mailer \"unterminated", ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The files pile up in one folder, so each case needs a name of its own to be read back
        // by.
        const std::string name = "Mailer" + std::to_string(i++);
        Entry("data-sys", name + ".desktop", MailEntry(name, c.exec));
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey(name), ""), c.command) << c.exec;
    }
}

TEST_F(DesktopRegistryTest, RunValueIsTheAutostartEntry) {
    const std::string file = m_dir.File("config") + "/autostart/ombrel.desktop";
    EXPECT_EQ(DesktopRegistry::AutostartFile(), file);
    // The key exists before any autostart file does; only its value is missing.
    EXPECT_TRUE(m_registry.KeyExists(HKLM, kRun));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));

    // Paths that need quoting, "%" doubling or string escapes come back unchanged.
    for (const std::string path :
         {"/usr/bin/ombrel", "/home/u/My Programs/ombrel", "/opt/100%/ombrel",
          "/opt/\"q\"/$HOME/`x`/ombrel", "/opt/back\\slash/ombrel", "/opt/tab\there/ombrel",
          "/opt/caf\xC3\xA9/ombrel"}) {
        // Stops at a failed write, since the read below would then compare against the path of the
        // round before.
        ASSERT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", path), 0) << path;
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), path);
        const std::string text = TestSupport::ReadFileBytes(file);
        EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    }

    // The file as other desktop programs read it.
    MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/home/u/My 100% Mail/ombrel");
    // "%" begins a field code in Exec, so a literal one is doubled.
    EXPECT_NE(TestSupport::ReadFileBytes(file).find("\nExec=\"/home/u/My 100%% Mail/ombrel\"\n"),
              std::string::npos);
    MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/opt/a\\b");
    // One backslash becomes two by quoting and four by the file's string escapes.
    EXPECT_NE(TestSupport::ReadFileBytes(file).find("\nExec=\"/opt/a\\\\\\\\b\"\n"),
              std::string::npos);

    // Deleting the value removes the file itself.
    EXPECT_TRUE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
}

TEST_F(DesktopRegistryTest, AutostartEntryWrittenByHandIsRead) {
    const std::string file = m_dir.File("config") + "/autostart/ombrel.desktop";
    fs::create_directories(fs::path(file).parent_path());
    TestSupport::WriteFileBytes(file,
                                "[Desktop Entry]\nType=Application\nExec=/usr/bin/ombrel --x\n");
    // Only the program is returned and "--x" is dropped, so the value is still a plain path.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "/usr/bin/ombrel");
    // An entry the user switched off does not count.
    TestSupport::WriteFileBytes(file, "[Desktop Entry]\nExec=/usr/bin/ombrel\nHidden=true\n");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
}

TEST_F(DesktopRegistryTest, AFailedWriteReportsAnError) {
    // The config folder is a file, so the autostart folder cannot be made.
    TestSupport::WriteFileBytes(m_dir.File("config"), "x");
    EXPECT_NE(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/usr/bin/ombrel"), 0);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
}

TEST_F(DesktopRegistryTest, EveryOtherKeyIsMissingAndTheMappedOnesAreReadOnly) {
    Entry("data-sys", "mailer.desktop", MailEntry("Mailer", "mailer"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, "SOFTWARE\\Other"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, kMail + "Nobody"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, kMail + "Mailer\\shell\\print"));
    // The root counts as well: the same key under CurrentUser is missing.
    EXPECT_FALSE(m_registry.KeyExists(RegRoot::CurrentUser, kRun));
    EXPECT_TRUE(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE\\Other").empty());
    // The parents of the mapped keys can be listed although no file stands for them.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE"), (Strings{"Clients", "Microsoft"}));

    // An unknown key is reported as not found, a mapped one that may not be changed as denied.
    // Under Run only the value "Ombrel" may be written.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, "SOFTWARE\\Other", "x", "y"), kRegFileNotFound);
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Someone", "y"), kRegAccessDenied);
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, CommandKey("Mailer"), "", "evil"),
              kRegAccessDenied);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Mailer"), ""), "mailer");
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, CommandKey("Mailer"), ""));
    // This call returns a code, nonzero for failure, whereas DeleteRegistryValue returns false.
    EXPECT_NE(MRegistry::DeleteRegistryKey(HKLM, kMail + "Mailer", true), 0);
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Mailer"}));
}

}  // namespace
