#pragma once

#include <QWidget>

class MenuCommands;
class QAction;
class QMenu;

// Holds the tray menu and the account menu; never shown itself. A choice runs
// its command on the main window once the menu has closed and the event that
// opened it has been handled, so a long command (a check cycle) does not hold
// up the tray icon that raised the menu.
class FMenu final : public QWidget {
    Q_OBJECT

public:
    explicit FMenu(MenuCommands& target, QWidget* parent = nullptr);
    ~FMenu() override;

    // "Systray": "&Open", "&Check Now", "Clear All &Messages", a separator, "E&xit".
    QMenu* mnu_Tray_Main() const { return m_trayMain; }
    // "Account": "Check Account", "Clear Message Count".
    QMenu* mnu_Account_Main() const { return m_accountMain; }

    // Pops the menu up at a screen position and returns when it has closed.
    void PopupTray(const QPoint& at);
    void PopupAccount(const QPoint& at);

private:
    QAction* AddItem(QMenu* menu, const char* caption, void (MenuCommands::*command)());

    MenuCommands& m_target;
    QMenu* m_trayMain;
    QMenu* m_accountMain;
};
