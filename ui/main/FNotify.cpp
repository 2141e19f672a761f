/*
 * Builds a frameless tool window that lists accounts by name and launches the mail program of the
 * one double-clicked. ListFlaggedAccounts turns the flags found in g_Accounts into rows and resets
 * them, so a flag is used up by the window that lists it. A double-click goes from the list's
 * viewport through eventFilter and a zero timer to OpenSelected, which looks the account up by
 * name because a row holds only text.
 */
#include "ui/main/FNotify.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include "core/MAccounts.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/OleColor.h"
#include "ui/main/RowDelegate.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/ModalWindow.h"
#include "ui/main/WindowKeys.h"

namespace {
QFont SmallFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}
}  // namespace

FNotify::FNotify(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FNotify"));
    setWindowTitle(QStringLiteral("Ombrel"));
    Accessible::NameWindow(*this, QStringLiteral("New mail"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(SmallFont());

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->move(8, 8);
    tb->SetFontRotation(270);
    tb->SetCaptionBeginX(17);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(113);
    tb->setAccessibleName(QStringLiteral("New mail"));  // the strip has no caption

    Label1 = new QLabel(QStringLiteral("You've got mail in accounts:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(32, 8, 273, 17);
    Label1->setStyleSheet("QLabel { color: #FFFFFF; background: transparent; }");

    lst_Accounts = new QListWidget(this);
    lst_Accounts->setObjectName(QStringLiteral("lst_Accounts"));
    lst_Accounts->setGeometry(32, 24, 273, 54);
    lst_Accounts->setFrameShape(QFrame::NoFrame);
    lst_Accounts->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_Accounts->setItemDelegate(new RowDelegate(lst_Accounts));
    lst_Accounts->setStyleSheet("QListWidget { background: #808080; color: #000000; }");
    // An item view receives its mouse events on the viewport, not on the list widget itself, so
    // the filter has to sit there; eventFilter tests for the same object.
    lst_Accounts->viewport()->installEventFilter(this);
    lst_Accounts->setAccessibleName(QStringLiteral("Accounts with new mail"));
    KeepCurrentRow(*lst_Accounts, false);

    Label2 = new QLabel(QStringLiteral("double-click to open"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(32, 80, 273, 17);
    Label2->setStyleSheet("QLabel { color: #808080; background: transparent; }");

    hl_OK = new Hyperlink(this);
    hl_OK->setObjectName(QStringLiteral("hl_OK"));
    hl_OK->setGeometry(32, 104, 273, 17);
    hl_OK->SetCaption("ok");
    hl_OK->SetAlignment(2);
    hl_OK->SetFont(SmallFont());
    hl_OK->SetBackColor(RGBColor(0x00, 0x00, 0x00));
    hl_OK->SetForeColor(RGBColor(0xC0, 0xC0, 0xC0));
    hl_OK->SetBackColorOver(RGBColor(0x00, 0x00, 0x00));
    // The close unloads the window (deleted once the link's handler has returned).
    connect(hl_OK, &Hyperlink::Click, this, &QWidget::close);
    // Return and Escape close it as "ok" does (Return on a focused link is its click).
    InstallWindowKeys(*this, [this] { close(); }, [this] { close(); });
    setTabOrder(lst_Accounts, hl_OK);

    // A height of 129 makes resizeEvent give the strip 129 - 16 = 113 pixels, the value set for it
    // above.
    resize(312, 129);
    ListFlaggedAccounts();
    // Start with no row current or selected: OpenSelected returns at once until the user picks
    // one.
    lst_Accounts->setCurrentRow(-1);
    lst_Accounts->clearSelection();
    CentreOnScreen(*this);
}

FNotify::~FNotify() = default;

void FNotify::ListFlaggedAccounts() {
    for (const auto& account : g_Accounts) {
        if (!account->flagNewMessage) continue;
        const QString name = QString::fromStdString(account->Name);
        // Rows are unique by name, so two flagged accounts with the same name share one, while
        // "Work" and "work" get a row each. The flag is cleared below even when no row was added;
        // otherwise an account already listed would stay flagged.
        if (lst_Accounts->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            lst_Accounts->addItem(name);
        }
        account->flagNewMessage = false;
    }
}

void FNotify::resizeEvent(QResizeEvent* event) {
    // The strip runs down the left edge with 8 pixels to spare above and below.
    tb->move(tb->x(), 8);
    tb->SetPixelHeight(height() - 16);
    QWidget::resizeEvent(event);
}

bool FNotify::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lst_Accounts->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // After the list has handled the click, so that the line under the pointer is selected.
        QTimer::singleShot(0, this, &FNotify::OpenSelected);
    }
    // The base filter returns false, so the list still receives the double-click and can select
    // the row before the timer fires.
    return QWidget::eventFilter(watched, event);
}

void FNotify::OpenSelected() {
    // Single selection leaves at most one item here, so the first is the whole choice.
    const auto selected = lst_Accounts->selectedItems();
    if (selected.isEmpty()) return;
    // The list is not updated when accounts change, so one renamed or removed since its row was
    // added may no longer be found under this name; that ends in the message box instead of a
    // launch.
    auto account = MAccounts::FindAccount(selected.first()->text().toStdString(), false);
    if (!account) {
        MessageBoxRequest box;
        box.text = "Account not found!";
        box.title = "Ombrel";
        GetDesktopPlatform().MessageBox(box);
        return;
    }
    account->LaunchClient();
}
