#pragma once

#include <string>

// The program's entry and its one orderly way out.
namespace MMain {

// Starts the program: ends the process at once when another instance runs (nothing
// read or written); loads the accounts and the options (telling the user about a
// file that exists but could not be read, which is then left untouched); loads
// the main window and shows it unless AutoHide is 1. Returns to the event loop.
void Main();

// Saves both files, closes every window and ends the process, from any depth of
// nested event loops. Returns only when the platform's EndProcess returns (tests).
// A call made while an exit is already under way does nothing.
void ExitProgram();

// Saves both files as ExitProgram does, without closing or ending anything: for a
// session that is about to end (it may still be cancelled, so a later exit saves
// again) or a process that is ending without an orderly exit. Does nothing before
// Main loaded the files or once ExitProgram saved them. Without `mayWait` no
// event is processed: a keyring write still under way keeps its password in the
// file (for a process that is ending from inside a failing display connection).
void SaveOnSessionEnd(bool mayWait = true);

// Whether Main got past the single-instance check and loaded the files.
bool Running();
// Whether ExitProgram is under way (it may wait for the desktop keyring while
// events are processed: no new check starts then).
bool Exiting();

// "1.0.7": major, minor and revision without leading zeros.
std::string VersionString();

}  // namespace MMain
