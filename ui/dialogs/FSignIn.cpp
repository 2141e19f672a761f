/*
 * Runs one provider sign-in while a small modal window waits for it. Run starts the sign-in object
 * with two callbacks: one shows the address for the browser, the other stores the outcome in
 * m_result and queues the close that lets Run return. Cancelling destroys the sign-in object
 * instead, so an empty m_result means that no outcome came.
 */
#include "ui/dialogs/FSignIn.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "ui/controls/Accessible.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/main/WindowKeys.h"

using namespace DialogParts;

namespace {

// The title strip takes the right 17 pixels, from 314 on; the prompt and the address end at 8 +
// 299 = 307, clear of it.
constexpr int kWidth = 331;
constexpr int kHeight = 89;

}  // namespace

FSignIn::FSignIn(const CAccount& account, const std::string& folder) {
    setObjectName(QStringLiteral("FSignIn"));
    PrepareWindow(*this, kWidth, kHeight, "Ombrel", false);
    Accessible::NameWindow(*this,
                           QStringLiteral("Sign in: ") + QString::fromStdString(account.Name));

    lbl_Prompt = AddLabel(*this, std::string(), 8, 8, 299, 30);
    lbl_Prompt->setObjectName(QStringLiteral("lbl_Prompt"));
    lbl_Prompt->setTextFormat(Qt::PlainText);
    lbl_Prompt->setWordWrap(true);
    lbl_Prompt->setText(QStringLiteral(
        "Sign in with the provider in the browser. If no browser opened, open this address:"));
    txt_Address = AddField(*this, 8, 40, 299, 17);
    txt_Address->setObjectName(QStringLiteral("txt_Address"));
    // Read-only still lets the user select and copy the address.
    txt_Address->setReadOnly(true);
    lbl_Prompt->setBuddy(txt_Address);  // the prompt names the field for a reader

    cmd_Copy = AddButton(*this, "copy", 170, 64, 57, 17);
    cmd_Cancel = AddButton(*this, "cancel", 250, 64, 57, 17);
    cmd_Copy->setObjectName(QStringLiteral("cmd_Copy"));
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_Copy->setToolTip(QStringLiteral("Copy the address"));
    setTabOrder(txt_Address, cmd_Copy);
    setTabOrder(cmd_Copy, cmd_Cancel);
    // Return presses the focused button; Escape is "cancel".
    InstallWindowKeys(*this, nullptr, [this] { cmd_Cancel_Click(); });
    connect(cmd_Copy, &QPushButton::clicked, this, [this] { cmd_Copy_Click(); });
    connect(cmd_Cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setGeometry(kWidth - 17, 0, 17, kHeight);
    tb->SetCaption("sign in");
    tb->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    tb->SetFontColor(RGBColor(0xE0, 0xE0, 0xE0));
    tb->SetFontRotation(270);
    tb->SetFontSize(8);
    tb->SetCaptionBeginX(17);
    tb->SetCaptionBeginY(5);
    tb->SetCaptionMarginY(5);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(kHeight);

    // Created here but started only in Run. As a child of the window it is destroyed with it,
    // however the window goes.
    m_signIn = new OAuthClient::SignIn(account, folder, this);
    txt_Address->setFocus();
}

FSignIn::~FSignIn() = default;

// Meant for one call per window: m_result is not cleared, and after a cancel m_signIn is null.
std::optional<OAuthClient::Result> FSignIn::Run() {
    QPointer<FSignIn> self(this);
    m_signIn->Start(
        [this](const std::string& address) {
            txt_Address->setText(QString::fromStdString(address));
            // Selected for copying, its beginning in view.
            txt_Address->setSelection(static_cast<int>(txt_Address->text().size()),
                                      -static_cast<int>(txt_Address->text().size()));
        },
        [this](const OAuthClient::Result& result) {
            // Stored before the close is queued, so a cancel click that comes in between finds the
            // outcome and keeps it.
            m_result = result;
            // Closed once the sign-in's own handler has returned.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
        });
    // An end before the window is up (a listener that could not open) is
    // taken once the window shows.
    ShowModal(*this);
    // If the window was destroyed while it was shown, m_result went with it, and the caller gets
    // the same answer as for a cancel.
    if (!self) return std::nullopt;
    return m_result;
}

// Copies the whole address, whatever part is selected, then takes the focus back from the button
// and selects the address again.
void FSignIn::cmd_Copy_Click() {
    QGuiApplication::clipboard()->setText(txt_Address->text());
    txt_Address->setFocus();
    // A negative length selects backwards: for 120 characters it runs from 120 to 0, which leaves
    // the cursor at the start.
    txt_Address->setSelection(static_cast<int>(txt_Address->text().size()),
                              -static_cast<int>(txt_Address->text().size()));
}

void FSignIn::cmd_Cancel_Click() {
    // Ending the sign-in object ends the wait and any token request: nothing
    // is stored. A sign-in that has just ended keeps its outcome.
    if (!m_result) {
        delete m_signIn;
        // Keeps a second cancel harmless, since deleting a null pointer does nothing.
        m_signIn = nullptr;
    }
    close();
}

std::optional<OAuthClient::Result> OpenSignInWindow(const CAccount& account,
                                                    const std::string& folder) {
    QPointer<FSignIn> window = new FSignIn(account, folder);
    std::optional<OAuthClient::Result> result = window->Run();
    // Also ends a sign-in that is still running, if the window was closed by some way other than
    // "cancel". The guard is null, and the delete does nothing, if the window is already gone.
    delete window.data();
    return result;
}
