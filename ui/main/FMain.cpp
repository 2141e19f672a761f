#include "core/MAccounts.h"
#include "core/MBug.h"
#include "core/MMain.h"
#include "core/MTime.h"
#include "core/DesktopPlatform.h"
#include "mailcheck/SocketControl.h"

#include "ui/main/FMain.h"
#include "ui/main/FMainPush.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTime>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "BuildConfig.h"
#include "platform/desktop/IconHandle.h"
#include "ui/about/FAbout.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Systray.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FAccounts.h"
#include "ui/dialogs/FOptions.h"
#include "ui/main/FMenu.h"
#include "ui/main/FNotify.h"
#include "ui/main/ImageToolbar.h"
#include "ui/main/KeyReleases.h"
#include "ui/main/ModalWindow.h"
#include "ui/main/RowDelegate.h"
#include "ui/main/WindowKeys.h"

namespace {

constexpr const char* ProgramTitle = "Ombrel";
constexpr const char* NoAccountsHint = "No accounts yet: press A or the face button to add one";

// The local date and time as the system's general format shows them: the short
// date and the time with seconds (without a time zone).
QString GeneralDateTime(double value) {
    const MTime::DateTimeParts p = MTime::FromDateTime(value);
    const QLocale locale = QLocale::system();
    QString timeFormat;
    bool quoted = false;
    for (QChar ch : locale.timeFormat(QLocale::LongFormat)) {
        if (ch == u'\'') quoted = !quoted;
        if (!quoted && ch == u't') continue;
        timeFormat += ch;
    }
    const QDate date(p.year, p.month, p.day);
    const QTime time(p.hour, p.minute, p.second);
    return locale.toString(date, QLocale::ShortFormat) + u' ' + locale.toString(time, timeFormat.trimmed());
}

QFont SmallFont() {
    // "MS Sans Serif" 8.25 pt at 96 dpi.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

}  // namespace

FMain::FMain(std::unique_ptr<SocketControl> socket, TrayShell* trayShell)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint),
      ws_Socket(std::move(socket)),
      m_trayShell(trayShell) {
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QString::fromUtf8(ProgramTitle));
    Accessible::NameWindow(*this, QString::fromUtf8(ProgramTitle), false);
    QIcon icon;
    icon.addFile(QStringLiteral(":/ICO-PROGRAM-16"));
    icon.addFile(QStringLiteral(":/ICO-PROGRAM-32"));
    setWindowIcon(icon);
    setFixedSize(239, 160);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    m_windows = Windows{.accountsManager = &OpenAccountsManager, .options = &OpenOptions, .about = &OpenAbout};
    m_menu = new FMenu(*this, this);
    BuildLayout();
    // The tray states by their names in the icon theme (installed as status icons).
    const QString id = QString::fromUtf8(BuildConfig::ApplicationId);
    IconHandles::NameResource(QStringLiteral(":/ICO-CHECK"), id + QStringLiteral("-checking"));
    IconHandles::NameResource(QStringLiteral(":/ICO-FULL"), id + QStringLiteral("-mail"));
    IconHandles::NameResource(QStringLiteral(":/ICO-EMPTY"), id + QStringLiteral("-empty"));

    // Load, in this order: the list, the tray icon, its idle state, the timer.
    RefreshList();
    LoadTray();
    UpdateTray(false);
    m_minuteMs = CheckDelayMinuteMs();
    tmr_Check = GetPlatform().CreateTimer();
    tmr_Check->Start(CheckTickMs(), true, [this] { OnTimerTick(); });

    // Without a tray host the window is all there is of the program: it gets a
    // task bar entry, so that a minimised window can be found again.
    if (!m_trayIcon->HostAvailable()) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    // The window sees every key before its controls: keys reach the native
    // window first, whichever child has the focus. Releases of keys pressed
    // elsewhere (a menu's access key) never get here.
    GuardKeyReleases();
    winId();
    if (QWindow* window = windowHandle()) window->installEventFilter(this);

    // Without a notification area the tray icon cannot bring a hidden program
    // back, so the window stays reachable whatever AutoHide says.
    if (!m_trayIcon->HostAvailable()) OpenMainWindow();
}

FMain::~FMain() { Unload(); }

FNotify* FMain::Notification() const { return m_notify.data(); }

void FMain::BuildLayout() {
    tlb_Main = new ImageToolbar(this);
    tlb_Main->setObjectName(QStringLiteral("tlb_Main"));
    tlb_Main->setGeometry(8, 8, 225, 25);
    tlb_Main->setFont(SmallFont());
    tlb_Main->AddButton("accounts", ImageToolbar::MaskedImage(":/TLB-ACCOUNTS"), "Manage Accounts (a)");
    tlb_Main->AddButton("options", ImageToolbar::MaskedImage(":/TLB-OPTIONS"), "Options (o)");
    tlb_Main->AddButton("openapp", ImageToolbar::MaskedImage(":/TLB-OPENAPP"), "Open Mail Program (m)");
    tlb_Main->AddDivider();
    tlb_Main->AddButton("check", ImageToolbar::MaskedImage(":/TLB-CHECK"), "Check Mail (c)");
    tlb_Main->AddButton("cancel", ImageToolbar::MaskedImage(":/TLB-CANCEL"), "Cancel (x)");
    tlb_Main->AddDivider();
    tlb_Main->AddButton("about", ImageToolbar::MaskedImage(":/TLB-ABOUT"), "About (i)");
    connect(tlb_Main, &ImageToolbar::ButtonClick, this, [this](const std::string& key) { DoAction(key); });
    tlb_Main->SetTabStops(true);

    lvw_Status = new QTreeWidget(this);
    lvw_Status->setObjectName(QStringLiteral("lvw_Status"));
    lvw_Status->setGeometry(8, 40, 225, 81);
    lvw_Status->setFont(SmallFont());
    lvw_Status->setColumnCount(2);
    lvw_Status->setHeaderLabels({QStringLiteral("Account"), QStringLiteral("Status")});
    lvw_Status->header()->setStretchLastSection(false);
    lvw_Status->header()->setSectionsMovable(false);
    lvw_Status->setColumnWidth(0, 96);
    lvw_Status->setColumnWidth(1, 96);
    lvw_Status->setRootIsDecorated(false);
    lvw_Status->setItemDelegate(new RowDelegate(lvw_Status));
    lvw_Status->setItemsExpandable(false);
    lvw_Status->setUniformRowHeights(true);
    lvw_Status->setSelectionMode(QAbstractItemView::SingleSelection);
    lvw_Status->setFrameShape(QFrame::NoFrame);
    lvw_Status->setStyleSheet(
        "QTreeWidget { color: #FFFFFF; background: #404040; }"
        "QTreeWidget::item:selected { color: #FFFFFF; background: #000080; }");
    lvw_Status->viewport()->installEventFilter(this);
    lvw_Status->setAccessibleName(QStringLiteral("Status list"));
    KeepCurrentRow(*lvw_Status, false);

    lbl_LastCheck = new QLabel(QStringLiteral("Last checked:"), this);
    lbl_LastCheck->setObjectName(QStringLiteral("lbl_LastCheck"));
    lbl_LastCheck->setFont(SmallFont());
    lbl_LastCheck->setStyleSheet("QLabel { color: #00FFFF; background: transparent; }");
    lbl_LastCheck->move(8, 120);
    lbl_LastCheck->adjustSize();

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->move(8, 136);
    tb->SetCaption(ProgramTitle);
    tb->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    tb->SetFontColor(RGBColor(0xFF, 0x80, 0x00));
    tb->SetPixelWidth(225);
    tb->SetPixelHeight(17);

    ctl_Hide = new ControlFrame(tb);
    ctl_Hide->setObjectName(QStringLiteral("ctl_Hide"));
    ctl_Hide->setGeometry(192, 0, 17, 17);
    ctl_Hide->SetStyle(1);
    ctl_Hide->SetCaptionStyle(2);
    ctl_Hide->SetFlat(true);
    ctl_Hide->SetAutoPush(true);
    ctl_Hide->setToolTip(QStringLiteral("Hide (h)"));
    ctl_Hide->setAccessibleName(QStringLiteral("Hide"));
    ctl_Hide->setFocusPolicy(Qt::TabFocus);
    ctl_Hide->SetAutoFocusRect(true);
    connect(ctl_Hide, &ControlFrame::Click, this, [this] { DoAction("hide"); });

    ctl_Close = new ControlFrame(tb);
    ctl_Close->setObjectName(QStringLiteral("ctl_Close"));
    ctl_Close->setGeometry(208, 0, 17, 17);
    ctl_Close->SetStyle(1);
    ctl_Close->SetCaptionStyle(0);
    ctl_Close->SetFlat(true);
    ctl_Close->SetAutoPush(true);
    ctl_Close->setToolTip(QStringLiteral("Close (Alt-F4)"));
    ctl_Close->setAccessibleName(QStringLiteral("Close"));
    ctl_Close->setFocusPolicy(Qt::TabFocus);
    ctl_Close->SetAutoFocusRect(true);
    connect(ctl_Close, &ControlFrame::Click, this, [this] { DoAction("exit"); });

    // Reading order: the toolbar, the list, hide and close; the list has the keyboard first.
    QWidget* previous = nullptr;
    for (const char* key : {"accounts", "options", "openapp", "check", "cancel", "about"}) {
        QWidget* button = tlb_Main->Button(key);
        if (previous != nullptr) setTabOrder(previous, button);
        previous = button;
    }
    setTabOrder(previous, lvw_Status);
    setTabOrder(lvw_Status, ctl_Hide);
    setTabOrder(ctl_Hide, ctl_Close);
    lvw_Status->setFocus();
}

void FMain::LoadTray() {
    m_trayIcon = std::make_unique<Systray>(nullptr, m_trayShell);
    connect(m_trayIcon.get(), &Systray::LButtonDblClick, this,
            [this](short&, short&, float&, float&) { OpenMainWindow(); });
    connect(m_trayIcon.get(), &Systray::RButtonUp, this,
            [this](short&, short&, float&, float&) { m_menu->PopupTray(QCursor::pos()); });
    // Hosts that show the icon's menu themselves get the same tray menu.
    m_trayIcon->SetMenu(m_menu->mnu_Tray_Main());
    m_trayIcon->SethIcon(IconHandles::FromIcon(windowIcon()));
    m_trayIcon->SetEnabled(true);
    m_trayIcon->SetTip(ProgramTitle);
}

void FMain::Unload() {
    if (m_unloaded) return;
    m_unloaded = true;
    if (tmr_Check) tmr_Check->Stop();
    for (const auto& starter : m_cycleStarters) starter->Stop();
    StopPush();
    if (m_pushNotify) m_pushNotify->Stop();
    if (m_trayIcon) m_trayIcon->SetEnabled(false);
    hide();
}

// --- commands ---------------------------------------------------------------

void FMain::DoAction(const std::string& command) {
    if (command == "accounts") {
        m_DialogOpen = true;
        CancelCheck();
        if (m_windows.accountsManager) m_windows.accountsManager();
        RefreshList();
        m_DialogOpen = false;
        // Connections of removed, renamed or changed accounts close and open
        // again; what was pushed meanwhile shows now.
        SyncPush();
        ApplyPendingPush();
        // Checks were refused meanwhile: a row would keep the old server's
        // refusal until the next cycle, and a trust would look as if it failed.
        for (auto& account : TakeChangedServers()) m_changedAccounts.push_back(account);
        CheckChangedAccounts();
    } else if (command == "options") {
        if (m_windows.options) m_windows.options();
    } else if (command == "openapp") {
        QTreeWidgetItem* row = lvw_Status->currentItem();
        if (row == nullptr || !row->isSelected()) return;
        auto account = MAccounts::FindAccount(row->text(0).toStdString(), false);
        if (!account) {
            MessageBoxRequest box;
            box.text = "Account not found!";
            box.title = ProgramTitle;
            GetDesktopPlatform().MessageBox(box);
            return;
        }
        account->LaunchClient();
    } else if (command == "check") {
        CheckAll(false);
    } else if (command == "cancel") {
        CancelCheck();
    } else if (command == "about") {
        if (m_windows.about) m_windows.about();
    } else if (command == "hide") {
        // Hidden, only the tray icon could bring the window back: without a
        // tray host it is minimised instead, never lost.
        if (m_trayIcon->HostAvailable()) {
            hide();
        } else {
            showMinimized();
        }
    } else if (command == "exit") {
        MMain::ExitProgram();
    }
}

void FMain::Menu_TrayOpen() { OpenMainWindow(); }

void FMain::Menu_TrayCheck() { CheckAll(false); }

void FMain::Menu_TrayClearMessages() {
    // A copy: a row update may offer a bug report, whose window lets the list change.
    const auto accounts = g_Accounts;
    for (const auto& account : accounts) ClearCount(*account);
    UpdateTray(false);
}

void FMain::Menu_TrayExit() { MMain::ExitProgram(); }

void FMain::Menu_AccountCheck() {
    if (auto account = SelectedAccount()) CheckAccount(account);
}

void FMain::Menu_AccountClearMessages() {
    auto account = SelectedAccount();
    if (!account) return;
    ClearCount(*account);
    UpdateTray(false);
}

void FMain::ClearCount(CAccount& account) {
    account.NewMessages = 0;
    UpdateStatus(account.Name, 0, std::string());
}

std::shared_ptr<CAccount> FMain::SelectedAccount() const {
    const auto selected = lvw_Status->selectedItems();
    if (selected.isEmpty()) return nullptr;
    return MAccounts::FindAccount(selected.first()->text(0).toStdString(), false);
}

void FMain::OpenMainWindow() {
    if (isMinimized()) showNormal();
    // Any window of the program up: bring the program forward; none: show this one.
    // Windows that bypass the window manager are no windows of the program in
    // this sense: the tray icon's own window (always up where the icon is
    // embedded) and a drag's outline.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && window->windowType() != Qt::Popup &&
            window->windowType() != Qt::ToolTip &&
            !window->windowFlags().testFlag(Qt::BypassWindowManagerHint)) {
            QWidget* front = QApplication::activeModalWidget();
            if (front == nullptr) front = isVisible() ? this : window;
            front->raise();
            front->activateWindow();
            return;
        }
    }
    show();
    raise();
    activateWindow();
}

// --- status list and tray ---------------------------------------------------

void FMain::RefreshList() {
    // Each account's last status text survives the rebuild (the accounts
    // manager closing): a failed check's error stays readable until the next
    // check. Kept by the account itself, so a renamed account keeps its text
    // and a new account of an old name starts empty.
    std::vector<std::pair<std::weak_ptr<CAccount>, QString>> kept;
    for (int i = 0; i < lvw_Status->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvw_Status->topLevelItem(i);
        const auto account = m_rowAccounts.find(row->data(0, Qt::UserRole).toString().toStdString());
        if (account != m_rowAccounts.end()) kept.emplace_back(account->second, row->text(1));
    }
    lvw_Status->clear();
    m_rowAccounts.clear();
    if (g_Accounts.empty()) {
        // A first start: say how to add one. The row is no account's and cannot be selected.
        auto* hint = new QTreeWidgetItem(lvw_Status);
        hint->setText(0, QString::fromUtf8(NoAccountsHint));
        hint->setToolTip(0, QString::fromUtf8(NoAccountsHint));
        hint->setData(0, RowDelegate::WrapRole, true);
        hint->setFlags(Qt::ItemIsEnabled);
        hint->setFirstColumnSpanned(true);
        return;
    }
    // A copy: a row update may offer a bug report, whose window lets the list change.
    const auto accounts = g_Accounts;
    for (const auto& account : accounts) {
        auto* row = new QTreeWidgetItem(lvw_Status);
        row->setText(0, QString::fromStdString(account->Name));
        row->setToolTip(0, QString::fromStdString(account->Name));
        row->setData(0, Qt::UserRole, QString::fromStdString(account->Name));
        m_rowAccounts.emplace(account->Name, account);
        const auto last = std::find_if(kept.begin(), kept.end(),
                                       [&](const auto& entry) { return entry.first.lock() == account; });
        if (last != kept.end()) {
            SetStatusText(*row, last->second);
        } else {
            UpdateStatus(account->Name, account->NewMessages, std::string());
        }
    }
}

void FMain::SetStatusText(QTreeWidgetItem& row, const QString& status) {
    const bool changed = row.text(1) != status;
    row.setText(1, status);
    // A reader speaks the new status of the row it is on.
    if (changed) Accessible::RowChanged(*lvw_Status, lvw_Status->indexFromItem(&row, 1));
    // The column is narrow: the whole text, an error's above all, is in the tip.
    row.setToolTip(1, status);
}

void FMain::UpdateStatus(const std::string& name, int count, const std::string& text) {
    std::string part;
    if (count == 0) {
        part = "No messages ";
    } else if (count == 1) {
        part = "1 message ";
    } else if (count != -1) {
        part = std::to_string(count) + " messages ";
    }
    std::string status;
    if (!text.empty()) {
        status = part.empty() ? text : part + "(" + text + ")";
    } else {
        status = part;
    }

    const QString key = QString::fromStdString(name);
    for (int i = 0; i < lvw_Status->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvw_Status->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == key) {
            SetStatusText(*row, QString::fromStdString(status));
            return;
        }
    }
    // The account was removed or renamed while its check ran.
    MBug::OfferBugReport("FMain::UpdateStatus", "Element not found:" + name);
}

void FMain::UpdateTray(bool checking) {
    QString icon;
    std::string tip;
    if (checking) {
        icon = QStringLiteral(":/ICO-CHECK");
        tip = "Checking for new mail";
    } else {
        long total = 0;
        for (const auto& account : g_Accounts) {
            if (account->NewMessages >= 0) total += account->NewMessages;
        }
        icon = total > 0 ? QStringLiteral(":/ICO-FULL") : QStringLiteral(":/ICO-EMPTY");
        tip = std::to_string(total) + " total messages";
    }
    m_trayIcon->SethIcon(IconHandles::FromResource(icon));
    m_trayIcon->SetTip(tip);
}

void FMain::UpdateLastCheck() {
    lbl_LastCheck->setText(QStringLiteral("Last check: ") + GeneralDateTime(GetPlatform().Now()));
    lbl_LastCheck->adjustSize();
}

// --- events -----------------------------------------------------------------

bool FMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::KeyPress) {
        // Alt+F4 closes at the press, as the desktop's own Alt+F4 does: the
        // Alt key is often let go before the F4 key.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier) && !key->isAutoRepeat()) {
            DoAction("exit");
        }
    } else if (watched == windowHandle() && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
            switch (key->key()) {
                case Qt::Key_A: DoAction("accounts"); break;
                case Qt::Key_O: DoAction("options"); break;
                case Qt::Key_M: DoAction("openapp"); break;
                case Qt::Key_C: DoAction("check"); break;
                case Qt::Key_X: DoAction("cancel"); break;
                case Qt::Key_I: DoAction("about"); break;
                case Qt::Key_H: DoAction("hide"); break;
                default: break;
            }
        }
    } else if (watched == lvw_Status->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        OnStatusMouseUp(button);
    }
    return QWidget::eventFilter(watched, event);
}

void FMain::OnStatusMouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || lvw_Status->selectedItems().isEmpty()) return;
    m_menu->PopupAccount(QCursor::pos());
}

void FMain::closeEvent(QCloseEvent* event) {
    // A close from outside (the window manager's Alt+F4) is the exit command.
    event->ignore();
    if (!m_unloaded) DoAction("exit");
}

void FMain::showEvent(QShowEvent* event) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        CentreOnScreen(*this);
    }
    QWidget::showEvent(event);
}
