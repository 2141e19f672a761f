#pragma once

#include <QWidget>
#include <memory>
#include <string>

class CAccount;
class ControlFrame;
class ImageToolbar;
class QTreeWidget;
class Titlebar;

// The accounts manager: the list of account names with the commands "new",
// "del", "edit" and "rename". It works on g_Accounts directly and writes no
// file. Esc (pressed and released in this window) or the close button ends it.
// Insert, Delete and F2 run "new", "del" and "rename"; Return in the list "edit".
class FAccounts final : public QWidget {
    Q_OBJECT

public:
    FAccounts();
    ~FAccounts() override;

    // Empties the list and adds one row per account, in collection order. The
    // row of the account named `current` (else the row that was current, or
    // the one at its place, or the first) becomes current and selected, so
    // that the keyboard always has a row to act on.
    void RefreshList(const std::string& current = {});
    // A toolbar command by its key; any other key does nothing.
    void tlb_Main_ButtonClick(const std::string& key);

    // The window's parts, by their layout names.
    ImageToolbar* tlb_Main = nullptr;
    QTreeWidget* lvw_Accounts = nullptr;
    Titlebar* tb = nullptr;
    ControlFrame* ctl_Close = nullptr;

protected:
    // Sees every key of the window before its controls do.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<CAccount> SelectedAccount() const;
    void OpenSelectedAccount();
    // False (after telling the user) when the name cannot be kept in the accounts file.
    bool AcceptableName(const std::string& name);

};

// Shows the accounts manager modally; returns once it has closed.
void OpenAccountsManager();
// True while the accounts manager is open (a check must not start then).
bool AccountsManagerOpen();
