/*
 * Builds two popup menus whose items each carry a pointer to a MenuCommands member function.
 * PopupTray and PopupAccount block in exec until their menu closes, while a chosen item only
 * queues its command with a zero timer, so the command runs from a later pass of the event loop.
 * The command target is held by reference and must outlive this widget.
 */
#include "ui/main/FMenu.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "ui/main/MenuCommands.h"

FMenu::FMenu(MenuCommands& target, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_target(target),
      m_trayMain(new QMenu(QStringLiteral("Systray"), this)),
      m_accountMain(new QMenu(QStringLiteral("Account"), this)) {
    setObjectName(QStringLiteral("FMenu"));
    resize(312, 213);
    m_trayMain->setObjectName(QStringLiteral("mnu_Tray_Main"));
    m_accountMain->setObjectName(QStringLiteral("mnu_Account_Main"));

    AddItem(m_trayMain, "&Open", &MenuCommands::Menu_TrayOpen);
    AddItem(m_trayMain, "&Check Now", &MenuCommands::Menu_TrayCheck);
    AddItem(m_trayMain, "Clear All &Messages", &MenuCommands::Menu_TrayClearMessages);
    m_trayMain->addSeparator();
    AddItem(m_trayMain, "E&xit", &MenuCommands::Menu_TrayExit);

    AddItem(m_accountMain, "Check Account", &MenuCommands::Menu_AccountCheck);
    AddItem(m_accountMain, "Clear Message Count", &MenuCommands::Menu_AccountClearMessages);
}

FMenu::~FMenu() = default;

QAction* FMenu::AddItem(QMenu* menu, const char* caption, void (MenuCommands::*command)()) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    // The connection and the timer both take this object as context, so destroying it also drops a
    // command that is queued but has not run.
    connect(action, &QAction::triggered, this, [this, command] {
        // Deferred: the menu's own loop and the tray event that opened it end first.
        QTimer::singleShot(0, this, [this, command] { (m_target.*command)(); });
    });
    return action;
}

void FMenu::PopupTray(const QPoint& at) { m_trayMain->exec(at); }

void FMenu::PopupAccount(const QPoint& at) { m_accountMain->exec(at); }
