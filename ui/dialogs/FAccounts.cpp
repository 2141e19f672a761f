/*
 * Shows the accounts in a small modal window and lets the user add, delete, edit and rename them
 * by toolbar, keyboard or double-click. Toolbar clicks and the command keys meet in
 * tlb_Main_ButtonClick, while Enter on the list and double-clicks go through OpenSelectedAccount.
 * A row holds nothing but the account's name, so an action looks its account up by the selected
 * row's text, and adding, deleting or renaming rebuilds the rows from g_Accounts. Input boxes,
 * message boxes and the editor run nested inside these handlers, which check a QPointer before
 * they use the window again.
 */
#include "ui/dialogs/FAccounts.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/main/RowDelegate.h"
#include "ui/dialogs/FInputBox.h"
#include "ui/main/ImageToolbar.h"
#include "ui/main/KeyReleases.h"
#include "ui/main/WindowKeys.h"

using namespace DialogParts;

namespace {

// True from before the window is built until it has been deleted, so a second request arriving
// while the modal window runs is dropped.
bool g_managerOpen = false;

// Qt reports the main Return key and the keypad's Enter as different keys; both count here.
bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }


}  // namespace

FAccounts::FAccounts() {
    setObjectName(QStringLiteral("FAccounts"));
    PrepareWindow(*this, 170, 211, "Ombrel", false);
    Accessible::NameWindow(*this, QStringLiteral("Accounts"));

    tlb_Main = new ImageToolbar(this);
    tlb_Main->setObjectName(QStringLiteral("tlb_Main"));
    tlb_Main->setGeometry(8, 8, 153, 25);
    // Each command has a key of its own too, named in its tip.
    tlb_Main->AddButton("new", ImageToolbar::MaskedImage(QStringLiteral(":/TLB-NEW")),
                        "Add Item (Insert)");
    tlb_Main->AddButton("del", ImageToolbar::MaskedImage(QStringLiteral(":/TLB-DEL")),
                        "Remove Item (Delete)");
    tlb_Main->AddButton("edit", ImageToolbar::MaskedImage(QStringLiteral(":/TLB-EDIT")),
                        "Edit (Return)");
    tlb_Main->AddButton("rename", ImageToolbar::MaskedImage(QStringLiteral(":/TLB-RENAME")),
                        "Rename (F2)");
    tlb_Main->SetTabStops(true);
    connect(tlb_Main, &ImageToolbar::ButtonClick, this,
            [this](const std::string& key) { tlb_Main_ButtonClick(key); });

    lvw_Accounts = new QTreeWidget(this);
    lvw_Accounts->setObjectName(QStringLiteral("lvw_Accounts"));
    lvw_Accounts->setGeometry(8, 40, 153, 137);
    lvw_Accounts->setColumnCount(1);
    lvw_Accounts->setColumnWidth(0, 153);
    lvw_Accounts->setHeaderHidden(true);  // its one header would be empty
    lvw_Accounts->setRootIsDecorated(false);
    lvw_Accounts->setFrameShape(QFrame::NoFrame);
    lvw_Accounts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvw_Accounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvw_Accounts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not take ownership of a delegate, so the list is passed as its parent to have
    // it freed with the list.
    lvw_Accounts->setItemDelegate(new RowDelegate(lvw_Accounts));
    QPalette palette = lvw_Accounts->palette();
    // Both groups get the same colours, so the list keeps its look while a nested window is the
    // active one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, QColor(0x40, 0x40, 0x40));
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    lvw_Accounts->setPalette(palette);
    lvw_Accounts->setAccessibleName(QStringLiteral("Account list"));
    KeepCurrentRow(*lvw_Accounts, true);

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setGeometry(8, 184, 153, 17);
    tb->SetCaption("accounts");
    tb->SetBackColor(RGBColor(0x00, 0x00, 0xFF));
    tb->SetFontColor(RGBColor(0xFF, 0xFF, 0xFF));
    tb->SetPixelWidth(153);
    tb->SetPixelHeight(17);

    ctl_Close = new ControlFrame(tb);
    ctl_Close->setObjectName(QStringLiteral("ctl_Close"));
    // Relative to the title bar, its parent: 136 + 17 = 153 puts the button flush with the bar's
    // right edge.
    ctl_Close->setGeometry(136, 0, 17, 17);
    ctl_Close->SetStyle(1);
    ctl_Close->SetFlat(true);
    ctl_Close->SetAutoPush(true);
    ctl_Close->setToolTip(QStringLiteral("Close"));
    ctl_Close->setFocusPolicy(Qt::TabFocus);
    ctl_Close->SetAutoFocusRect(true);
    connect(ctl_Close, &ControlFrame::Click, this, [this] { close(); });

    // Reading order: the toolbar, the list, the close button.
    QWidget* previous = nullptr;
    for (const char* key : {"new", "del", "edit", "rename"}) {
        QWidget* button = tlb_Main->Button(key);
        if (previous != nullptr) setTabOrder(previous, button);
        previous = button;
    }
    // After the loop, previous is the last toolbar button, "rename", which links the toolbar to
    // the list.
    setTabOrder(previous, lvw_Accounts);
    setTabOrder(lvw_Accounts, ctl_Close);
    lvw_Accounts->setFocus();
    // Return presses a focused toolbar button.
    InstallWindowKeys(*this, nullptr, nullptr);

    // Every key of this window passes here first, whichever control has the
    // focus; so do the list's double-clicks. Key releases only after the
    // guard has let them through.
    qApp->installEventFilter(this);
    // Has to follow installEventFilter: Qt asks the filter installed last first, and the guard
    // must see a key release before this window does.
    GuardKeyReleases();
}

FAccounts::~FAccounts() = default;

// Whatever is needed from the old current row is copied before clear(), which deletes the items
// and leaves "was" dangling. With rows A, B, C and B deleted, the name B is no longer found, so
// position 1 is used and C becomes current. Had C been deleted, position 2 is clamped to 1, which
// is B.
void FAccounts::RefreshList(const std::string& current) {
    // The keyboard's place survives the rebuild: the named account, else the
    // account that was current, else the row at its position.
    QTreeWidgetItem* was = lvw_Accounts->currentItem();
    const int wasRow = was != nullptr ? lvw_Accounts->indexOfTopLevelItem(was) : -1;
    const QString wanted = !current.empty() ? QString::fromStdString(current)
                           : was != nullptr ? was->text(0)
                                            : QString();
    lvw_Accounts->clear();
    QTreeWidgetItem* found = nullptr;
    for (const auto& account : g_Accounts) {
        auto* row = new QTreeWidgetItem(lvw_Accounts);
        row->setText(0, QString::fromStdString(account->Name));
        row->setToolTip(
            0, QString::fromStdString(account->Name));  // a long name is cut at the list's edge
        if (found == nullptr && !wanted.isEmpty() && row->text(0) == wanted) found = row;
    }
    const int rows = lvw_Accounts->topLevelItemCount();
    // The rows > 0 test also protects std::clamp, whose upper bound must not be below its lower
    // one. With no earlier current row, wasRow is -1 and the first row is taken; an empty list
    // ends up with no current row.
    if (found == nullptr && rows > 0) found = lvw_Accounts->topLevelItem(std::clamp(wasRow, 0, rows - 1));
    if (found != nullptr) {
        lvw_Accounts->setCurrentItem(found);
        found->setSelected(true);
        lvw_Accounts->scrollToItem(found);
    }
}

// Null when no row is selected, so callers test the result before using it.
std::shared_ptr<CAccount> FAccounts::SelectedAccount() const {
    const QList<QTreeWidgetItem*> selected = lvw_Accounts->selectedItems();
    if (selected.isEmpty()) return nullptr;
    return MAccounts::FindAccount(selected.front()->text(0).toStdString(), false);
}

// Tells the user why a name is refused and returns false; an empty problem text means the name
// will do. The window may be gone once the message box returns, so after false a caller must leave
// without touching its members.
bool FAccounts::AcceptableName(const std::string& name) {
    const std::string problem = MAccounts::AccountNameProblem(name);
    if (problem.empty()) return true;
    QPointer<FAccounts> self(this);
    GetDesktopPlatform().MessageBox(
        {problem, "Ombrel", MessageBoxButtons::OK, MessageBoxIcon::Warning, MessageBoxResult::OK});
    if (self) TakeKeyboardBack(*this);
    return false;
}

void FAccounts::tlb_Main_ButtonClick(const std::string& key) {
    // Keep the account across the nested windows: a check may drop it meanwhile.
    const std::shared_ptr<CAccount> selected = SelectedAccount();
    QPointer<FAccounts> self(this);
    if (key == "new") {
        const std::string name = InputBox("Enter Account name:", "", false);
        // The order of the tests matters: self is checked before AcceptableName, a member
        // function, is called on a window that may have been destroyed during the input box.
        if (name.empty() || !self || !AcceptableName(name)) return;
        // An existing name opens that account; a new one is added for good,
        // even when the editor is then cancelled.
        const std::shared_ptr<CAccount> account = MAccounts::FindAccount(name, true);
        OpenAccountEditor(account);
        if (self) RefreshList(account->Name);
    } else if (key == "del") {
        if (!selected) return;
        MAccounts::DeleteAccount(selected->Name);
        RefreshList();
    } else if (key == "edit") {
        if (!selected) return;
        // No rebuild is needed afterwards: the editor has no field for the account's name, the one
        // thing a row shows.
        OpenAccountEditor(selected);
    } else if (key == "rename") {
        if (!selected) return;
        if (!MPasswords::UnavailableText(*selected).empty()) {
            // Its keyring item is found by the account's name: a rename now
            // would leave the password behind under the old one.
            const std::string text = "The password of \"" + selected->Name +
                                     "\" is in the desktop keyring, which is not available. "
                                     "The account can be renamed once its password has been read.";
            GetDesktopPlatform().MessageBox({text, "Ombrel", MessageBoxButtons::OK,
                                             MessageBoxIcon::Warning, MessageBoxResult::OK});
            if (self) TakeKeyboardBack(*this);
            return;
        }
        const std::string name = InputBox("Enter new name:", "", false);
        if (name.empty() || !self || !AcceptableName(name)) return;
        // A name already taken changes nothing, without a word.
        MAccounts::RenameAccount(selected->Name, name);
        // Takes the name back from the account instead of the typed text, so the same row stays
        // current even when the rename was refused.
        RefreshList(selected->Name);
    }
}

void FAccounts::OpenSelectedAccount() {
    const QList<QTreeWidgetItem*> selected = lvw_Accounts->selectedItems();
    if (selected.isEmpty()) return;
    const std::string name = selected.front()->text(0).toStdString();
    if (name.empty()) return;
    if (const auto account = MAccounts::FindAccount(name, false)) OpenAccountEditor(account);
}

// Installed on the application, so it sees the events of other windows too and must pass on
// whatever is not its own. Returning true ends an event's handling here.
bool FAccounts::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Mouse events of an item view arrive at its viewport, not at the list itself. The click's
    // position is not looked at: the selected row is opened.
    if (type == QEvent::MouseButtonDblClick && watched == lvw_Accounts->viewport()) {
        OpenSelectedAccount();
        return true;
    }
    // isWidgetType() must come before the cast, since watched can be any QObject. Keys typed in a
    // nested window fail the window() test and pass through untouched.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return QWidget::eventFilter(watched, event);
    }
    // Only releases of keys pressed in this window get here (GuardKeyReleases):
    // the Esc or Enter that closed an input box or a message box over it does not.
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    // Commands run on release, and the releases that auto-repeat generates are skipped, so holding
    // Insert down opens one input box rather than a series.
    if (type == QEvent::KeyPress || keyEvent->isAutoRepeat()) return QWidget::eventFilter(watched, event);
    if (key == Qt::Key_Escape) {
        close();
        return true;
    }
    // Only for the list itself, so that Enter on a toolbar button is left to that button. It
    // stands outside the modifier test below because the keypad's Enter carries KeypadModifier.
    if (IsEnter(key) && watched == lvw_Accounts) {
        OpenSelectedAccount();
        return true;
    }
    // Combinations such as Shift+Delete or Ctrl+Insert are no commands and go on to the focused
    // control.
    if (keyEvent->modifiers() == Qt::NoModifier) {
        const char* command = key == Qt::Key_Insert ? "new"
                              : key == Qt::Key_Delete ? "del"
                              : key == Qt::Key_F2     ? "rename"
                                                      : nullptr;
        if (command != nullptr) {
            // The command may run nested windows and outlive this one, so nothing of the window is
            // used after it.
            tlb_Main_ButtonClick(command);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OpenAccountsManager() {
    if (g_managerOpen) return;
    g_managerOpen = true;
    // A QPointer turns null if the window is destroyed while it is shown; the delete below then
    // does nothing instead of freeing it twice.
    QPointer<FAccounts> manager = new FAccounts();
    // Fills the list before the window appears; with nothing current yet, the first account gets
    // selected.
    manager->RefreshList();
    ShowModal(*manager);
    delete manager.data();
    g_managerOpen = false;
}

bool AccountsManagerOpen() { return g_managerOpen; }
