/*
 * Drives a registry whose keys are answered from freedesktop files: the mail clients key from
 * .desktop entries and mimeapps.list, the run key from an autostart entry. The fixture points HOME
 * and the XDG variables into a temporary directory and hooks a DesktopRegistry into a fake
 * platform. The tests write files there and then ask through the MRegistry functions. Several of
 * them change files or variables between two queries and expect the next answer to follow. The run
 * key is also tested in the other direction, by writing or deleting the value and comparing the
 * file that results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/MRegistry.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/DesktopRegistry.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::EnvGuard;
using TestSupport::TempDir;
namespace fs = std::filesystem;
// The mapped keys are expected under this root only; the same run key under CurrentUser has to be
// missing.
constexpr RegRoot HKLM = RegRoot::LocalMachine;
// Program names are appended directly, so the constant has to end in its key separator.
const std::string kMail = MRegistry::kMailClientsKey;
const std::string kRun = MRegistry::kRunKey;

// The program's command line is the default value of this key, read with an empty value name.
std::string CommandKey(const std::string& program) {
    return kMail + program + MRegistry::kOpenCommandSuffix;
}

// A home with its own data and config folders; the system data folders are
// replaced by one of the test's, so the machine's own entries stay out.
class DesktopRegistryTest : public ::testing::Test {
protected:
    // Members are built in the order of their declarations, so m_dir exists before the guards take
    // paths from it. XDG_CURRENT_DESKTOP is unset, as the session the tests run in would otherwise
    // decide which entries are shown.
    DesktopRegistryTest()
        : m_home("HOME", m_dir.Path().string()),
          m_dataHome("XDG_DATA_HOME", m_dir.File("data-home")),
          m_dataDirs("XDG_DATA_DIRS", m_dir.File("data-sys")),
          m_configHome("XDG_CONFIG_HOME", m_dir.File("config")),
          m_configDirs("XDG_CONFIG_DIRS", m_dir.File("config-sys")),
          m_desktop("XDG_CURRENT_DESKTOP", std::nullopt),
          m_guard(m_platform) {
        // From here on the static MRegistry calls are answered by m_registry; some tests also ask
        // it directly for KeyExists.
        m_platform.registry = &m_registry;
    }

    // Puts an entry below the folder's applications directory and makes any subfolder on the way.
    // A subfolder becomes part of the entry's id: vendor/delta.desktop is the id
    // vendor-delta.desktop in a mimeapps.list.
    void Entry(const std::string& folder, const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(m_dir.File(folder)) / "applications" / relative;
        fs::create_directories(path.parent_path());
        TestSupport::WriteFileBytes(path.string(), text);
    }

    // The text ends inside the [Desktop Entry] group, so a caller can append keys such as
    // Hidden=true and they still belong to the entry. The exec text goes in as it stands, without
    // any escaping.
    static std::string MailEntry(const std::string& name, const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
               "\nMimeType=text/html;x-scheme-handler/mailto;\n";
    }

    // Has to stay above the guards: they take their paths from it while they are built, and it
    // outlives them when the fixture is destroyed.
    TempDir m_dir;
    // A mimeapps.list in a config folder ("config", "config-sys") or an applications folder.
    void MimeApps(const std::string& folder, const std::string& text,
                  const std::string& name = "mimeapps.list") {
        // The folder is used as given, without the "applications" part that Entry adds, so a list
        // in a data folder needs "data-sys/applications".
        const fs::path path = fs::path(m_dir.File(folder)) / name;
        fs::create_directories(path.parent_path());
        TestSupport::WriteFileBytes(path.string(), text);
    }
    // Two wrong ids surround the right ones: added.desktop is in another group and web.desktop
    // belongs to another type. A reader that ignored the group or the type would pick one of them.
    // The ids argument may hold several ids, separated by semicolons.
    static std::string DefaultMailer(const std::string& ids) {
        return "[Added Associations]\nx-scheme-handler/mailto=added.desktop;\n"
               "[Default Applications]\ntext/html=web.desktop\nx-scheme-handler/mailto=" +
               ids + "\n";
    }

    EnvGuard m_home, m_dataHome, m_dataDirs, m_configHome, m_configDirs, m_desktop;
    TestSupport::FakePlatform m_platform;
    DesktopRegistry m_registry;
    // Declared last and so destroyed first, while the platform it refers to and the registry are
    // still alive.
    PlatformGuard m_guard;
};

// Nine files go in and two programs come out. Each of the other seven breaks one condition: the
// mailto type, Hidden, the Application type, TryExec, the group the type is listed in, an Exec
// line, or the .desktop suffix.
TEST_F(DesktopRegistryTest, MailProgramsComeFromMailtoHandlersSortedByName) {
    Entry("data-sys", "zmail.desktop", MailEntry("Zmail", "zmail %u"));
    Entry("data-sys", "vendor/alpha.desktop",
          MailEntry("alpha Mail", "/opt/alpha/bin/alpha -compose %U"));
    Entry("data-sys", "browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
          "MimeType=text/html;x-scheme-handler/http;\n");
    // The entry is valid apart from the appended key, so nothing else can be what keeps it out.
    Entry("data-sys", "hidden.desktop", MailEntry("Hidden", "hidden") + "Hidden=true\n");
    Entry(
        "data-sys", "link.desktop",
        "[Desktop Entry]\nType=Link\nName=Link\nURL=mailto:x\nMimeType=x-scheme-handler/mailto\n");
    Entry("data-sys", "gone.desktop", MailEntry("Gone", "gone") + "TryExec=/nonexistent/gone\n");
    // The mailto type is listed in the action's group, which says nothing about the entry itself.
    Entry("data-sys", "other-group.desktop",
          "[Desktop Entry]\nType=Application\nName=Grouped\nExec=grouped\n"
          "[Desktop Action x]\nMimeType=x-scheme-handler/mailto\n");
    Entry("data-sys", "noexec.desktop",
          "[Desktop Entry]\nType=Application\nName=NoExec\nMimeType=x-scheme-handler/mailto\n");
    Entry("data-sys", "readme.txt", MailEntry("Text", "text"));

    // The order ignores case: compared byte by byte, "Zmail" would come before "alpha Mail", since
    // capitals sort first.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"alpha Mail", "Zmail"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("alpha Mail"), ""),
              "/opt/alpha/bin/alpha -compose");
    // Key names match without regard to case, so ZMAIL finds the entry named Zmail.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("ZMAIL"), ""), "zmail");
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail + "Zmail"), (Strings{"shell"}));
    // An entry that was filtered out has no command key either, and a missing key reads as an
    // empty string.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Browser"), ""), "");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Hidden"), ""), "");
    // The key between the program and its command holds no value of its own.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail + "Zmail\\shell\\open", ""), "");
}

TEST_F(DesktopRegistryTest, UserEntriesHideSystemEntriesOfTheSameId) {
    Entry("data-sys", "mailer.desktop", MailEntry("Mailer", "mailer --system"));
    Entry("data-home", "mailer.desktop", MailEntry("Mailer", "mailer --mine"));
    Entry("data-sys", "old.desktop", MailEntry("Old", "old"));
    // The id is settled before Hidden is looked at: the user's hidden entry takes the place of the
    // system's visible one and then drops out, which removes the program altogether. Filtering
    // first would let the system's "old" back in.
    Entry("data-home", "old.desktop", MailEntry("Old", "old") + "Hidden=true\n");

    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Mailer"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Mailer"), ""), "mailer --mine");
}

// Two layers of escapes lie between the file and the program. In the backslash case the file has
// four backslashes within quotes; the string rules turn them into two, which the quoting rules
// read as one. The command stays in its quoted form, so two are expected.
TEST_F(DesktopRegistryTest, ExecFieldCodesFollowTheDesktopEntryRulesAndQuotingIsKept) {
    struct Case {
        const char* exec;  // as written in the file
        // Is nullptr for the "%k" row, whose expected path is known only at run time and is put
        // together in the loop.
        const char* command;
    };
    // Each entry is named "Mailer <n>", has the icon "mail-app" and lives in
    // data-sys/applications/m<n>.desktop.
    const std::string where = m_dir.File("data-sys") + "/applications/";
    // The position of a row gives the entry its number: the two title rows expect "Mailer 3" and
    // "Mailer 4" because they have index 3 and 4. A row inserted above them changes what they have
    // to expect.
    const Case cases[] = {
        {"mailer %u", "mailer"},
        {"mailer %f %F %U %d %D %n %N %v %m", "mailer"},
        {"mailer -compose %U %i", "mailer -compose --icon mail-app"},
        {"mailer --title %c", "mailer --title \"Mailer 3\""},
        {"mailer --title=%c", "mailer \"--title=Mailer 4\""},
        {"mailer --entry %k", nullptr},  // the entry's own path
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
        const std::string n = std::to_string(i++);
        const std::string name = "Mailer " + n;
        Entry("data-sys", "m" + n + ".desktop", MailEntry(name, c.exec) + "Icon=mail-app\n");
        const std::string expected =
            c.command ? c.command : "mailer --entry " + where + "m" + n + ".desktop";
        // Entries of earlier rows stay in the folder; every row has a name of its own, so each
        // lookup finds just its own entry.
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey(name), ""), expected) << c.exec;
    }
    // Without an icon "%i" is dropped; a "%" in the name stays a literal one.
    Entry("data-sys", "plain.desktop", MailEntry("100% Mail", "mailer %i --title %c"));
    // The name goes in as one quoted argument with its "%" doubled, because the result is still a
    // command in desktop-entry form: splitting it later turns "%%" back into "%".
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("100% Mail"), ""),
              "mailer --title \"100%% Mail\"");
}

// Entries the current desktop does not show are no mail programs to offer.
TEST_F(DesktopRegistryTest, OnlyEntriesTheCurrentDesktopShowsAreOffered) {
    struct Case {
        const char* desktop;  // XDG_CURRENT_DESKTOP; nullptr: unset
        Strings offered;
    };
    Entry("data-sys", "plain.desktop", MailEntry("Plain", "plain"));
    Entry("data-sys", "nodisplay.desktop", MailEntry("NoDisplay", "nd") + "NoDisplay=true\n");
    Entry("data-sys", "shown.desktop", MailEntry("Shown", "shown") + "NoDisplay=false\n");
    Entry("data-sys", "kde.desktop", MailEntry("KdeOnly", "kde") + "OnlyShowIn=KDE;\n");
    Entry("data-sys", "gnome.desktop", MailEntry("GnomeOnly", "gnome") + "OnlyShowIn=GNOME;XFCE;\n");
    Entry("data-sys", "notkde.desktop", MailEntry("NotKde", "notkde") + "NotShowIn=KDE;\n");
    // The variable is a list split at colons, and one matching name is enough: "ubuntu:GNOME" lets
    // GnomeOnly in through its GNOME part. With the variable unset, OnlyShowIn keeps an entry out
    // while NotShowIn excludes nothing.
    const Case cases[] = {
        {nullptr, {"NotKde", "Plain", "Shown"}},
        {"KDE", {"KdeOnly", "Plain", "Shown"}},
        {"ubuntu:GNOME", {"GnomeOnly", "NotKde", "Plain", "Shown"}},
        {"sway", {"NotKde", "Plain", "Shown"}},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's setting for one pass. The registry was built before the loop, so
        // it has to look at the variable when it is asked and not when it is made.
        EnvGuard desktop("XDG_CURRENT_DESKTOP",
                         c.desktop ? std::optional<std::string>(c.desktop) : std::nullopt);
        EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), c.offered)
            << (c.desktop ? c.desktop : "(unset)");
    }
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("NoDisplay"), ""), "");
}

// The list files pile up, as no step removes one. Each step therefore has to win over all earlier
// files that are still on disk, and the steps must run from the weakest folder to the strongest.
TEST_F(DesktopRegistryTest, TheDefaultMailProgramOfMimeappsListComesFirstAndIsTheKeysDefault) {
    Entry("data-sys", "alpha.desktop", MailEntry("Alpha", "alpha"));
    Entry("data-sys", "beta.desktop", MailEntry("Beta", "beta"));
    Entry("data-sys", "gamma.desktop", MailEntry("Gamma", "gamma"));
    // Named as the default though it does not list the type, as xdg-mime takes it.
    Entry("data-sys", "vendor/delta.desktop",
          "[Desktop Entry]\nType=Application\nName=Delta\nExec=delta %u\n");

    // No list: by name, and the key has no default.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail, ""), "");

    struct Step {
        const char* folder;
        const char* file;
        std::string text;
        Strings offered;
    };
    // Delta lists no mail type and is offered only while a list names it as the default: it leads
    // in the second step and is gone again in the third, where Gamma takes over.
    const Step steps[] = {
        // the system's data folder: an id that is not installed is passed over
        {"data-sys/applications", "mimeapps.list", DefaultMailer("missing.desktop;beta.desktop;"),
         {"Beta", "Alpha", "Gamma"}},
        // the system's config beats the data folders
        {"config-sys", "mimeapps.list", DefaultMailer("vendor-delta.desktop"),
         {"Delta", "Alpha", "Beta", "Gamma"}},
        // the user's own list beats the system's
        {"config", "mimeapps.list", DefaultMailer("gamma.desktop;"), {"Gamma", "Alpha", "Beta"}},
    };
    for (const Step& step : steps) {
        MimeApps(step.folder, step.text, step.file);
        EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), step.offered) << step.folder;
        // The key's own value holds the name of the default program, which is also the first one
        // offered.
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail, ""), step.offered.front()) << step.folder;
    }
    // The current desktop's own list comes before the shared one of the same folder.
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // There is no list for "ubuntu", so the search goes on to the second desktop name, which
    // appears in lower case in the file name.
    MimeApps("config", DefaultMailer("alpha.desktop"), "gnome-mimeapps.list");
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail, ""), "Alpha");
    // A default the desktop hides is no default.
    Entry("data-home", "alpha.desktop", MailEntry("Alpha", "alpha") + "NoDisplay=true\n");
    // The user's alpha.desktop masks the system's one and is not displayed, so the choice in
    // gnome-mimeapps.list falls away. The search goes on to the shared list in the same folder,
    // which names gamma; without that step Beta would come first by name.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Gamma", "Beta"}));
}

TEST_F(DesktopRegistryTest, RunValueIsTheAutostartEntry) {
    const std::string file = m_dir.File("config") + "/autostart/ombrel.desktop";
    EXPECT_EQ(Autostart::File(), file);
    // The key is there before any autostart file exists. Only its value depends on the file, so
    // until then reading gives an empty string and deleting reports false.
    EXPECT_TRUE(m_registry.KeyExists(HKLM, kRun));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));

    // Paths that need quoting, "%" doubling or string escapes come back unchanged.
    for (const std::string path :
         {"/usr/bin/ombrel", "/home/u/My Programs/ombrel", "/opt/100%/ombrel",
          "/opt/\"q\"/$HOME/`x`/ombrel", "/opt/back\\slash/ombrel", "/opt/tab\there/ombrel",
          "/opt/caf\xC3\xA9/ombrel"}) {
        // The value is a plain path and not a command line, so blanks, quotes and backslashes in
        // it belong to the file name. Each pass writes over the entry left by the one before.
        ASSERT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", path), 0) << path;
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), path);
        const std::string text = TestSupport::ReadFileBytes(file);
        EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    }

    // The file as other desktop programs read it.
    MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/home/u/My 100% Mail/ombrel");
    EXPECT_NE(TestSupport::ReadFileBytes(file).find("\nExec=\"/home/u/My 100%% Mail/ombrel\"\n"),
              std::string::npos);
    MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/opt/a\\b");
    // The single backslash of the path is doubled by the Exec quoting and doubled again by the
    // string escapes of the file, which makes four on disk and eight in this literal.
    EXPECT_NE(TestSupport::ReadFileBytes(file).find("\nExec=\"/opt/a\\\\\\\\b\"\n"),
              std::string::npos);

    EXPECT_TRUE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
    // Deleting the value removes the whole file; no entry marked as hidden is left behind.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
}

TEST_F(DesktopRegistryTest, AutostartEntryWrittenByHandIsRead) {
    const std::string file = m_dir.File("config") + "/autostart/ombrel.desktop";
    fs::create_directories(fs::path(file).parent_path());
    struct Case {
        const char* keys;  // after the Exec line
        // The path alone: the argument "--x" of the hand-written Exec line is not part of the
        // value. An entry that is switched off reads the same as a missing one.
        const char* read;
    };
    const Case cases[] = {
        {"", "/usr/bin/ombrel"},
        {"X-GNOME-Autostart-enabled=true\n", "/usr/bin/ombrel"},
        {"Hidden=false\n", "/usr/bin/ombrel"},
        // switched off by the desktop's settings
        {"Hidden=true\n", ""},
        {"X-GNOME-Autostart-enabled=false\n", ""},
    };
    for (const Case& c : cases) {
        TestSupport::WriteFileBytes(file, std::string("[Desktop Entry]\nType=Application\n"
                                                      "Exec=/usr/bin/ombrel --x\n") + c.keys);
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), c.read) << c.keys;
    }
}

// Switching autostart on where the user switched an entry off, or changed it,
// turns it on and keeps what the user added.
TEST_F(DesktopRegistryTest, SwitchingAutostartOnEnablesTheEntryAndKeepsTheUsersKeys) {
    const std::string file = m_dir.File("config") + "/autostart/ombrel.desktop";
    fs::create_directories(fs::path(file).parent_path());
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n",
                            "Hidden=true\nX-GNOME-Autostart-enabled=false\n"}) {
        // The action group has Exec and Hidden lines of its own, and Name has a translated form. A
        // writer that matched keys without regard to their group would damage the action.
        TestSupport::WriteFileBytes(file, std::string("# mine\n[Desktop Entry]\nType=Application\n"
                                                      "Name=Ombrel\nName[de]=Ombrel (Post)\n"
                                                      "Exec=/old/ombrel\n") +
                                              off +
                                              "X-GNOME-Autostart-Delay=30\n\n"
                                              "[Desktop Action check]\nExec=/old/ombrel-check\n"
                                              "Hidden=true\n");
        ASSERT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
        ASSERT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/usr/bin/ombrel"), 0);
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "/usr/bin/ombrel");
        const std::string text = TestSupport::ReadFileBytes(file);
        // The two switches are undone differently: a Hidden line of the entry is dropped, while
        // the X-GNOME line stays in its place and turns to true. With both present, only the
        // X-GNOME line is left.
        const std::string enabled = std::string(off).find("X-GNOME") != std::string::npos
                                        ? "X-GNOME-Autostart-enabled=true\n"
                                        : "";
        EXPECT_EQ(text, "# mine\n[Desktop Entry]\nType=Application\nName=Ombrel\n"
                        "Name[de]=Ombrel (Post)\nExec=/usr/bin/ombrel\n" +
                            enabled +
                            "X-GNOME-Autostart-Delay=30\n\n"
                            "[Desktop Action check]\nExec=/old/ombrel-check\nHidden=true\n")
            << off;
    }
    // An entry without a program line gets one; switching off removes the entry.
    TestSupport::WriteFileBytes(file, "[Desktop Entry]\nName=Mine\n\n");
    ASSERT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/usr/bin/ombrel"), 0);
    // Missing keys are added at the end of their group, ahead of the blank line that closes it,
    // and the user's own name is kept.
    EXPECT_EQ(TestSupport::ReadFileBytes(file),
              "[Desktop Entry]\nName=Mine\nType=Application\nExec=/usr/bin/ombrel\n\n");
    EXPECT_TRUE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DesktopRegistryTest, AFailedWriteReportsAnError) {
    // The config folder is a file, so the autostart folder cannot be made.
    TestSupport::WriteFileBytes(m_dir.File("config"), "x");
    EXPECT_NE(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/usr/bin/ombrel"), 0);
    // A write that failed must not leave a value that reads as if autostart were on.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
}

TEST_F(DesktopRegistryTest, EveryOtherKeyIsMissingAndTheMappedOnesAreReadOnly) {
    // Gives the refusals below a program that exists, so they are about the write or delete itself
    // and not about a missing key.
    Entry("data-sys", "mailer.desktop", MailEntry("Mailer", "mailer"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, "SOFTWARE\\Other"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, kMail + "Nobody"));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, kMail + "Mailer\\shell\\print"));
    EXPECT_FALSE(m_registry.KeyExists(RegRoot::CurrentUser, kRun));
    EXPECT_TRUE(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE\\Other").empty());
    // A key above the mapped ones lists the next steps down, although no file stands for it.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE"), (Strings{"Clients", "Microsoft"}));

    // The error tells two cases apart: an unmapped key is not found, while a mapped one denies
    // access. The run key takes the value "Ombrel" but refuses any other name in the same way.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, "SOFTWARE\\Other", "x", "y"), kRegFileNotFound);
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Someone", "y"), kRegAccessDenied);
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, CommandKey("Mailer"), "", "evil"),
              kRegAccessDenied);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, CommandKey("Mailer"), ""), "mailer");
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, CommandKey("Mailer"), ""));
    EXPECT_NE(MRegistry::DeleteRegistryKey(HKLM, kMail + "Mailer", true), 0);
    // The refused write and deletes must have left the entry as it was.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Mailer"}));
}

}  // namespace
