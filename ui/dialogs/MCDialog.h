#pragma once

#include <string>
#include <utility>
#include <vector>

class QWidget;

// The program's file dialogs. The filter is a list of name and pattern items,
// each followed by "|" ("Executables|*.exe|"; a missing final "|" is added);
// a pattern may hold several wildcards separated by ";". On Linux the pattern
// "*.exe" shows the executable files instead, since programs carry no
// extension there. Folders can always be browsed.
namespace MCDialog {

// The chosen file's full path; empty when the user cancelled.
std::string OpenFileDialog(QWidget* owner, const std::string& filter, const std::string& title,
                           const std::string& initialDir);
// The same for a file to write: asks before replacing a file, and before
// creating one that does not exist yet.
std::string SaveFileDialog(QWidget* owner, const std::string& filter, const std::string& title,
                           const std::string& initialDir);

// The name and pattern pairs of a filter text; an item left without its pattern is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);

// Whether a pattern stands for executable files here rather than for names.
bool MeansExecutables(const std::string& pattern);

}  // namespace MCDialog
