/*
 * Shows a bug report in a small modal window, from which the user copies it and opens an email
 * client to send it. ReportBug is the way in: it waits until no earlier report window exists,
 * fills the text box, records the window in s_open and shows it. The two buttons work
 * independently: Copy puts the whole text on the clipboard, while OpenClient passes on only the
 * address, so the user has to paste the report into the mail.
 */
#include "ui/bugreport/FBug.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "BuildConfig.h"
#include "core/MFileSystem.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/ModalWindow.h"
#include "ui/main/WindowKeys.h"

namespace {

// The window that is up now, if any; later reports wait for it.
QPointer<FBug> s_open;

// Sized in pixels, so the text keeps fitting the fixed geometry whatever the screen's dpi.
QFont SmallFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

}  // namespace

FBug::FBug(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FBug"));
    setWindowTitle(QStringLiteral("Ombrel"));
    Accessible::NameWindow(*this, QStringLiteral("Bug report"));
    setFixedSize(314, 259);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    // Set before the children are created; they inherit it unless they set a font of their own.
    setFont(SmallFont());

    Label1 = new QLabel(QString::fromStdString(InstructionText()), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 265, 41);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setStyleSheet("QLabel { color: #C0C0C0; background: transparent; }");

    // The box is left editable, and Copy reads it back, so whatever the user adds or removes goes
    // to the clipboard too.
    txt_BugReport = new QPlainTextEdit(this);
    txt_BugReport->setObjectName(QStringLiteral("txt_BugReport"));
    txt_BugReport->setGeometry(8, 48, 265, 177);
    txt_BugReport->setFrameShape(QFrame::NoFrame);
    txt_BugReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without scroll bars, a report longer than the box can still be scrolled by moving the
    // cursor, and Copy takes all of it.
    txt_BugReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_BugReport->setAccessibleName(QStringLiteral("Bug report text"));
    txt_BugReport->setStyleSheet("QPlainTextEdit { background: #C0C0C0; color: #000000; }");

    cmd_Copy = new QPushButton(QStringLiteral("copy to clipboard"), this);
    cmd_Copy->setObjectName(QStringLiteral("cmd_Copy"));
    cmd_Copy->setGeometry(16, 232, 105, 17);
    cmd_Copy->setAutoDefault(false);
    connect(cmd_Copy, &QPushButton::clicked, this, &FBug::Copy);

    cmd_OpenClient = new QPushButton(QStringLiteral("open email client"), this);
    cmd_OpenClient->setObjectName(QStringLiteral("cmd_OpenClient"));
    cmd_OpenClient->setGeometry(160, 232, 105, 17);
    cmd_OpenClient->setAutoDefault(false);
    connect(cmd_OpenClient, &QPushButton::clicked, this, &FBug::OpenClient);

    // The title bar stands upright at the right edge: 17 wide and 241 high, with its caption
    // rotated by 270 degrees.
    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->move(288, 8);
    tb->SetCaption("Bug Report");
    tb->SetBackColor(RGBColor(0x00, 0x40, 0x00));
    tb->SetFontColor(RGBColor(0xFF, 0x00, 0x00));
    tb->SetFontRotation(270);
    tb->SetFontSize(8);
    tb->SetCaptionBeginX(17);
    tb->SetCaptionBeginY(5);
    tb->SetCaptionMarginY(5);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(241);

    // A child of the title bar, so its position counts from there: 224 + 17 = 241 puts it flush
    // with the lower end of the bar, at (288, 232) in the window.
    ctl_Close = new ControlFrame(tb);
    ctl_Close->setObjectName(QStringLiteral("ctl_Close"));
    ctl_Close->setGeometry(0, 224, 17, 17);
    ctl_Close->SetStyle(1);
    ctl_Close->SetCaptionStyle(0);
    ctl_Close->SetFlat(true);
    ctl_Close->SetAutoPush(true);
    ctl_Close->setToolTip(QStringLiteral("Close"));
    ctl_Close->setFocusPolicy(Qt::TabFocus);
    ctl_Close->SetAutoFocusRect(true);
    connect(ctl_Close, &ControlFrame::Click, this, &QWidget::close);
    setTabOrder(txt_BugReport, cmd_Copy);
    setTabOrder(cmd_Copy, cmd_OpenClient);
    setTabOrder(cmd_OpenClient, ctl_Close);
    InstallWindowKeys(*this, nullptr, [this] { close(); });
}

FBug::~FBug() = default;

std::string FBug::InstructionText() {
    return std::string("Please copy and paste the following information into your email client and "
                       "send it to me at ") +
           BuildConfig::SupportMailAddress + ". Thank you.";
}

// Blocks its caller while it waits and while its own window is up. Waiting calls nest on the one
// GUI stack, so of two reports raised meanwhile the later one is shown first. The condition is
// tested again after each wait, because another report may have put up its window by then.
void FBug::ReportBug(const std::string& BugReport) {
    // One window at a time; a report raised meanwhile gets its own after.
    while (s_open) {
        // The local loop keeps processing events, so the open window stays usable. It ends when
        // that window is destroyed, not when it is merely hidden, and by then s_open reads as
        // null.
        QEventLoop wait;
        QObject::connect(s_open.data(), &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    auto* window = new FBug();
    window->txt_BugReport->setPlainText(QString::fromStdString(BugReport));
    // Recorded before the modal call blocks, so that a report raised while this window is up finds
    // it and waits.
    s_open = window;
    CentreOnScreen(*window);
    ShowModalWindow(window);
}

void FBug::Copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData();
    // Line breaks as the report has them (CR LF), whatever the box uses inside.
    QString text = txt_BugReport->toPlainText();
    // The order matters: pairs are reduced first, or the CR and the LF of one break would each
    // become a break. "a\r\nb\rc" turns into "a\nb\nc", then into "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    data->setText(text);
    // The clipboard takes ownership of data, so it is not deleted here.
    clipboard->setMimeData(data);
}

void FBug::OpenClient() {
    const std::string target = std::string("mailto:") + BuildConfig::SupportMailAddress;
    // Results up to 32 count as failure, the convention of ShellExecute on Windows: 32 brings up
    // the message, 33 does not.
    if (MFileSystem::ShellOpen(target, "open") <= 32) {
        MessageBoxRequest box;
        box.text = "Unable to open default email client!";
        box.title = "Ombrel";
        GetDesktopPlatform().MessageBox(box);
    }
}
