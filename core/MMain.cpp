#include "core/MMain.h"

#include <filesystem>

#include "BuildConfig.h"
#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "core/DesktopPlatform.h"

namespace MMain {

namespace {

struct RunState {
    bool loaded = false;   // both files were loaded by Main
    bool saved = false;    // the exit's save is done
    bool exiting = false;  // ExitProgram is under way
};
RunState g_run;

void Tell(const std::string& text) {
    MessageBoxRequest box;
    box.title = "Ombrel";
    box.text = text;
    box.buttons = MessageBoxButtons::OK;
    box.icon = MessageBoxIcon::Warning;
    box.defaultButton = MessageBoxResult::OK;
    GetDesktopPlatform().MessageBox(box);
}

// A file that exists but could not be read, or is too large to be one of
// ours, is kept as it is: saving the little that was read over it would lose
// the rest.
void TellUnreadable(const CSettings& store) {
    switch (store.LoadState()) {
        case SettingsLoad::Unreadable:
            Tell("The file \"" + store.Filename() +
                 "\" exists but could not be read.\r\n\r\nOmbrel will leave this file as it is "
                 "and will not save any changes to it when it exits.");
            break;
        case SettingsLoad::TooLarge:
            Tell(store.Filename() + " is larger than 16 MB and was not read");
            break;
        case SettingsLoad::Untrusted:
            // Both files are in that folder: told once.
            if (&store == &g_AccountStore || g_AccountStore.LoadState() != SettingsLoad::Untrusted) {
                Tell(MFileSystem::FolderTrustProblem(
                    std::filesystem::path(store.Filename()).parent_path().string()));
            }
            break;
        default:
            break;
    }
}

// An accounts file that gave no account is copied aside now, so the user
// learns where it went before the exit's save writes the empty list over it.
void KeepUnreadAccounts() {
    const MAccounts::KeptFile kept = MAccounts::KeepUnreadFile();
    switch (kept.result) {
        case MAccounts::KeptFile::Kept:
            Tell("accounts.ini held no account that could be read; it was kept as " + kept.path);
            break;
        case MAccounts::KeptFile::Failed:
            Tell("accounts.ini held no account that could be read, and it could not be copied "
                 "aside.\r\n\r\nOmbrel will leave this file as it is and will not save any "
                 "changes to it when it exits.");
            break;
        case MAccounts::KeptFile::NothingToKeep:
            break;
    }
}

// How long an exit waits for the desktop keyring (an unlock prompt may be up);
// a write that has not answered by then keeps its password in the file.
constexpr int kExitKeyringWaitMs = 30'000;
constexpr int kSessionEndKeyringWaitMs = 5'000;

void SaveFiles(int keyringWaitMs) {
    if (!g_run.loaded || g_run.saved) return;
    // A failed write is not reported: the exit carries on (each save leaves the
    // old file intact when it fails, and a password the keyring did not take
    // stays in the file).
    MPasswords::Save(false);
    // A read still waiting for an unlock prompt changes nothing in the files.
    MPasswords::Finish(keyringWaitMs, false);
}

}  // namespace

void Main() {
    g_run = RunState();
    DesktopPlatform& platform = GetDesktopPlatform();
    // Decided before either file is read: a second instance touches nothing.
    if (!platform.AcquireSingleInstance()) {
        platform.EndProcess();
        return;
    }
    MAccounts::LoadAccounts();
    MSettings::LoadOptions();
    g_run.loaded = true;
    MPasswords::Reset();
    MPasswords::ReadKeyringPasswords(true);
    TellUnreadable(g_AccountStore);
    TellUnreadable(g_OptionStore);
    KeepUnreadAccounts();

    platform.LoadMainWindow();
    if (MSettings::GetOption(OptionId::AutoHide) != 1) platform.ShowMainWindow();
}

void ExitProgram() {
    if (g_run.exiting) return;
    g_run.exiting = true;
    SaveFiles(kExitKeyringWaitMs);
    g_run.saved = true;
    DesktopPlatform& platform = GetDesktopPlatform();
    platform.CloseAllWindows();
    platform.EndProcess();
    g_run.exiting = false;  // reached only when EndProcess returns (a test's platform)
}

void SaveOnSessionEnd(bool mayWait) {
    SaveFiles(mayWait ? kSessionEndKeyringWaitMs : 0);
}

bool Running() { return g_run.loaded; }

bool Exiting() { return g_run.exiting; }

std::string VersionString() {
    return std::to_string(BuildConfig::VersionMajor) + "." +
           std::to_string(BuildConfig::VersionMinor) + "." +
           std::to_string(BuildConfig::VersionRevision);
}

}  // namespace MMain
