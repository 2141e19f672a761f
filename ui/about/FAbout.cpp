/*
 * Builds the small black about window, shows it modally and runs the credits in it once. The
 * constructor starts a one-second timer; its handler gives a CScroller its defaults, then its
 * lines, and calls Render, which stays on the stack for the whole scroll while it processes
 * events. A close can therefore arrive inside Render: closeEvent then cancels the scroll, hides
 * the window and refuses the close, and the handler closes again once Render has returned. The two
 * picture areas belong to the window and are only lent to the scroller.
 */
#include "ui/about/FAbout.h"

#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <string>

#include "BuildConfig.h"
#include "core/MMain.h"
#include "core/Platform.h"
#include "ui/about/CScroller.h"
#include "ui/about/PictureArea.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/OleColor.h"
#include "ui/main/ModalWindow.h"
#include "ui/main/WindowKeys.h"

namespace {

constexpr int kScrollDelayMs = 1000;
constexpr int kFrameLapseMs = 40;  // 25 pixels a second

// "MS Sans Serif" 8.25 pt of the layout: 11 pixels at 96 dpi, in its
// metric-compatible substitute.
QFont LinkFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

// The parent owns the link, so the returned pointer is valid only while the window lives. Left
// edge and width match those of pic_Dest.
Hyperlink* MakeLink(QWidget* parent, const char* name, int y, const std::string& caption,
                    const std::string& url, const std::string& tip) {
    auto* link = new Hyperlink(parent);
    link->setObjectName(QLatin1String(name));
    link->setGeometry(16, y, 241, 17);
    link->SetCaption(caption);
    link->SetURL(url);
    link->SetToolTipText(tip);
    link->SetAlignment(2);
    link->SetFont(LinkFont());
    link->SetForeColor(RGBColor(0xFF, 0xFF, 0xFF));
    link->SetBackColor(RGBColor(0, 0, 0));
    link->SetBackColorOver(RGBColor(0, 0, 0));
    return link;
}

// Must run after the defaults are set, because AddLineText resolves them as each line is added.
// The order of the calls is the order from top to bottom.
void AddCredits(CScroller& scroller) {
    constexpr OleColor kGreen = RGBColor(0x00, 0xFF, 0x00);
    constexpr OleColor kDimGrey = RGBColor(80, 80, 80);
    constexpr OleColor kYellow = RGBColor(0xFF, 0xFF, 0x00);
    constexpr OleColor kRed = RGBColor(0xFF, 0x00, 0x00);

    // If the resource cannot be loaded, the QImage is null and has height 0, so the credits simply
    // start with the next line.
    scroller.AddLineImage(QImage(QStringLiteral(":/LOGOQXR")));
    scroller.AddLineText("presents");
    // An empty text draws nothing but still takes the height of its font, which makes it a spacer.
    scroller.AddLineText("");
    scroller.AddLineText("Ombrel " + MMain::VersionString(), kGreen);
    scroller.AddLineText("");
    scroller.AddLineText("code and graphics: the Ombrel project", kDimGrey);
    scroller.AddLineText("except where credited below", kDimGrey);
    scroller.AddLineText("\u00A9 2026 the Ombrel project", kDimGrey);
    scroller.AddLineText("");
    scroller.AddLineText("");
    scroller.AddLineText("a sincere thanks to:", kYellow);
    scroller.AddLineText("HTTP, POP3 and IMAP, for the mail checks");
    scroller.AddLineText("the RC4 algorithm, as published");
    scroller.AddLineText("Qt, for the toolkit and the toolbar");
    scroller.AddLineText("Qt's painter, for the frame buttons");
    scroller.AddLineText("the icons, pixel art drawn for Ombrel");
    scroller.AddLineText("");
    scroller.AddLineText("");
    scroller.AddLineText("shouts out to:", kYellow);
    scroller.AddLineText("Debian, freedesktop.org and the Qt Project");
    scroller.AddLineText("");
    scroller.AddLineText("");
    scroller.AddLineText("thank you for using this program");
    scroller.AddLineText("please send any comments to:");
    scroller.AddLineText(BuildConfig::SupportMailAddress, kRed);
    for (int i = 0; i < 6; ++i) scroller.AddLineText("");
    scroller.AddLineText("know that mail has come, and nothing more");
}

}  // namespace

// The window deletes itself on close, so the pointer must not be used after the modal call.
void OpenAbout() {
    auto* window = new FAbout();
    CentreOnScreen(*window);
    ShowModalWindow(window);
}

FAbout::FAbout(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FAbout"));
    setWindowTitle(QStringLiteral("About Ombrel"));
    Accessible::NameWindow(*this, QStringLiteral("About Ombrel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(267, 181);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    pic_Dest = new PictureArea(this);
    pic_Dest->setObjectName(QStringLiteral("pic_Dest"));
    pic_Dest->setGeometry(16, 16, 241, 129);
    pic_Dest->SetBackColor(Qt::black);
    // SetBackColor only schedules a repaint; Clear sizes the surface and fills it with the new
    // colour.
    pic_Dest->Clear();
    pic_Dest->setAccessibleName(QStringLiteral("Credits"));

    pic_Src = new PictureArea(this);
    pic_Src->setObjectName(QStringLiteral("pic_Src"));
    // A temporary size: Compose resizes it to the width of pic_Dest and twice the height of the
    // lines.
    pic_Src->setGeometry(232, 64, 33, 25);
    pic_Src->hide();

    hl_0 = MakeLink(this, "hl_0", 144, "website", BuildConfig::WebSiteAddress,
                    BuildConfig::WebSiteAddress);
    const std::string mail = BuildConfig::SupportMailAddress;
    hl_1 = MakeLink(this, "hl_1", 160, "email", "mailto:" + mail, mail);

    ctl_Close = new ControlFrame(this);
    ctl_Close->setObjectName(QStringLiteral("ctl_Close"));
    ctl_Close->setGeometry(248, 0, 17, 17);
    ctl_Close->SetStyle(1);
    ctl_Close->SetCaptionStyle(0);
    ctl_Close->SetFlat(true);
    ctl_Close->raise();
    ctl_Close->setToolTip(QStringLiteral("Close"));
    ctl_Close->setFocusPolicy(Qt::TabFocus);
    ctl_Close->SetAutoFocusRect(true);
    connect(ctl_Close, &ControlFrame::Click, this, [this] { close(); });
    setTabOrder(hl_0, hl_1);
    setTabOrder(hl_1, ctl_Close);
    InstallWindowKeys(*this, nullptr, [this] { close(); });

    tmr_Scroll = GetPlatform().CreateTimer();
    tmr_Scroll->Start(kScrollDelayMs, false, [this] { tmr_Scroll_Timer(); });
}

FAbout::~FAbout() {
    // Should the window go while the credits run, the scroll stops at once.
    if (m_scroller) m_scroller->Cancel();
}

void FAbout::tmr_Scroll_Timer() {
    tmr_Scroll->Stop();  // the credits run once per opening

    m_scroller = std::make_shared<CScroller>();
    const std::shared_ptr<CScroller> scroller = m_scroller;
    scroller->AttachPicDest(pic_Dest);
    scroller->AttachPicSrc(pic_Src);
    scroller->ClearLines();
    scroller->SetDefaultTextColor(RGBColor(0xFF, 0xFF, 0xFF));
    scroller->SetDefaultShadowColor(RGBColor(0, 0, 0));
    scroller->SetDefaultFontName("Arial");
    // 8 points become 11 pixels: 8 * 96 / 72 is 10.67, rounded.
    scroller->SetDefaultFontSize(8);
    scroller->SetDefaultFontBold(false);
    scroller->SetDefaultFontItalic(false);
    scroller->SetDefaultFontUnderline(false);
    scroller->SetDefaultHAlign(CScroller::kAlignCenter);
    scroller->SetDefaultShadowDirection(CScroller::kShadowRight);
    // With length 0 no shadow copies are drawn and the text is not shifted, so the shadow colour
    // and direction have no effect.
    scroller->SetDefaultShadowLength(0);
    AddCredits(*scroller);

    // Events processed inside Render may delete this window, so self is tested before any member
    // is read.
    const QPointer<FAbout> self(this);
    scroller->Render(kFrameLapseMs);
    // A close asked for during the scroll waited for Render to return.
    if (self && m_closePending) close();
}

void FAbout::closeEvent(QCloseEvent* event) {
    if (m_scroller && m_scroller->Active()) {
        // Unloading now would pull the pictures from under the running scroll:
        // stop it, hide the window, and unload once Render has returned.
        m_scroller->Cancel();
        m_closePending = true;
        hide();
        // An accepted close would delete the window, because of WA_DeleteOnClose.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
