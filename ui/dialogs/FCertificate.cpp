/*
 * Shows a server's certificate beside the trust stored for one account and lets the user change
 * that trust in memory. OpenCertificateWindow builds the window, runs it modally and hands back
 * the fingerprint left in m_trusted. The constructor lays out the parts once from m_info, which
 * stays as it was given; the two trust commands alter only m_trusted. ShowTrust then derives the
 * status line and the enabled buttons from both, so it has to run after every change of m_trusted.
 */
#include "ui/dialogs/FCertificate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/AccountSecurity.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/WindowKeys.h"
#include "ui/dialogs/DialogParts.h"

using namespace DialogParts;

namespace {

constexpr int kWidth = 331;
constexpr int kHeight = 268;

// A value beside its cyan label: white, wrapped, selectable (a fingerprint is
// there to be compared and copied).
QLabel* AddValue(QWidget& parent, const std::string& text, int x, int y, int w, int h) {
    // Created empty so that the plain-text format is in place before the text arrives: subject and
    // issuer come from the certificate, and markup in them must appear as literal characters.
    auto* value = AddLabel(parent, std::string(), x, y, w, h);
    value->setTextFormat(Qt::PlainText);
    value->setText(QString::fromStdString(text));
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = value->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    value->setPalette(palette);
    return value;
}

}  // namespace

// The stored fingerprint is normalized so that ShowTrust can compare it with m_info.sha256 by
// plain string equality. Text that cannot be normalized is kept as it is: it still counts as
// stored trust and can be removed. BuildLayout comes first because ShowTrust writes to the label
// and buttons it creates.
FCertificate::FCertificate(const CertificateInfo& info, const std::string& server,
                           const std::string& trusted)
    : m_info(info), m_trusted(AccountSecurity::NormalizeFingerprint(trusted).value_or(trusted)) {
    setObjectName(QStringLiteral("FCertificate"));
    BuildLayout(server);
    ShowTrust();
}

FCertificate::~FCertificate() = default;

void FCertificate::BuildLayout(const std::string& server) {
    PrepareWindow(*this, kWidth, kHeight, "Ombrel", false);
    Accessible::NameWindow(*this, QStringLiteral("Certificate"));
    // Return presses the focused button; Escape closes.
    InstallWindowKeys(*this, nullptr, [this] { close(); });

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setGeometry(0, 0, 17, kHeight);
    tb->SetCaption("certificate");
    tb->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    tb->SetFontColor(RGBColor(0xFF, 0xFF, 0xFF));
    tb->SetFontRotation(90);
    tb->SetCaptionMarginY(10);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(kHeight);
    // The caption starts 10 pixels above the bottom edge, at 268 - 10 = 258.
    tb->SetCaptionBeginY(kHeight - 10);

    // Without a fetched certificate the details show "-", and the fingerprint's place holds the
    // error text instead.
    const bool have = m_info.fetched;
    AddLabel(*this, "Server:", 24, 8, 70, 17);
    lbl_Server = AddValue(*this, server, 96, 8, 227, 17);
    AddLabel(*this, "Subject:", 24, 28, 70, 17);
    lbl_Subject = AddValue(*this, have ? m_info.subject : "-", 96, 28, 227, 17);
    AddLabel(*this, "Issuer:", 24, 48, 70, 17);
    lbl_Issuer = AddValue(*this, have ? m_info.issuer : "-", 96, 48, 227, 17);
    AddLabel(*this, "Valid from:", 24, 68, 70, 17);
    lbl_ValidFrom = AddValue(*this, have ? m_info.validFrom : "-", 96, 68, 227, 17);
    AddLabel(*this, "Valid until:", 24, 88, 70, 17);
    lbl_ValidUntil = AddValue(*this, have ? m_info.validUntil : "-", 96, 88, 227, 17);
    AddLabel(*this, "SHA-256 fingerprint:", 24, 112, 299, 17);
    lbl_Fingerprint = AddValue(
        *this, have ? AccountSecurity::ColonFingerprint(m_info.sha256) : m_info.error, 24, 128,
        299, 43);
    AddLabel(*this, "Checks:", 24, 176, 70, 17);
    lbl_Checks = AddValue(*this,
                          !have                      ? "-"
                          : m_info.problems.empty() ? "Trusted by this system"
                                                    : m_info.problems,
                          96, 176, 227, 43);
    lbl_Trust = AddValue(*this, std::string(), 24, 220, 299, 17);
    cmd_Trust = AddButton(*this, "trust", 48, 244, 57, 17);
    cmd_Remove = AddButton(*this, "remove", 136, 244, 57, 17);
    cmd_Close = AddButton(*this, "close", 224, 244, 57, 17);
    cmd_Trust->setObjectName(QStringLiteral("cmd_Trust"));
    cmd_Remove->setObjectName(QStringLiteral("cmd_Remove"));
    cmd_Close->setObjectName(QStringLiteral("cmd_Close"));
    lbl_Fingerprint->setObjectName(QStringLiteral("lbl_Fingerprint"));
    lbl_Trust->setObjectName(QStringLiteral("lbl_Trust"));

    connect(cmd_Trust, &QPushButton::clicked, this, [this] { cmd_Trust_Click(); });
    connect(cmd_Remove, &QPushButton::clicked, this, [this] { cmd_Remove_Click(); });
    connect(cmd_Close, &QPushButton::clicked, this, [this] { close(); });
}

// With nothing fetched but a fingerprint stored, the text is "Another certificate...", "trust" is
// disabled and "remove" stays enabled, so old trust can be dropped even when the server gives no
// certificate.
void FCertificate::ShowTrust() {
    std::string text;
    if (m_trusted.empty()) {
        text = "No certificate is trusted for the account.";
    } else if (m_info.fetched && m_trusted == m_info.sha256) {
        text = "This certificate is trusted for the account.";
    } else {
        text = "Another certificate is trusted for the account.";
    }
    lbl_Trust->setText(QString::fromStdString(text));
    cmd_Trust->setEnabled(m_info.fetched && m_trusted != m_info.sha256);
    cmd_Remove->setEnabled(!m_trusted.empty());
}

void FCertificate::cmd_Trust_Click() {
    if (!m_info.fetched) return;
    // The window may be destroyed while the question is open; no member may be touched afterwards
    // until this pointer has been checked.
    QPointer<FCertificate> self(this);
    const MessageBoxResult answer = GetDesktopPlatform().MessageBox(
        {"Trust this certificate for the account?\n\nSHA-256 fingerprint:\n" +
             AccountSecurity::ColonFingerprint(m_info.sha256) +
             "\n\nCompare it with the fingerprint your mail provider publishes. Checks of the "
             "account will then accept this certificate, and only this one, whatever the "
             "system's checks say of it. It is stored when you save the account.",
         "Ombrel", MessageBoxButtons::YesNo, MessageBoxIcon::Question, MessageBoxResult::No});
    if (!self) return;
    // Done before the answer is looked at, so that it happens after "no" as well.
    TakeKeyboardBack(*this);
    if (answer != MessageBoxResult::Yes) return;
    m_trusted = m_info.sha256;
    ShowTrust();
}

// Asks nothing first. Closing the window, even with Esc, does not undo it, and "trust" can only
// bring back the certificate shown, not a different one stored before.
void FCertificate::cmd_Remove_Click() {
    m_trusted.clear();
    ShowTrust();
}

void FCertificate::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FCertificate::ShowCertificate() { ShowModal(*this); }

std::string OpenCertificateWindow(const CertificateInfo& info, const std::string& server,
                                  const std::string& trusted) {
    QPointer<FCertificate> window = new FCertificate(info, server, trusted);
    window->ShowCertificate();
    // Copied before the delete, since TrustedCertificate returns a reference into the window. If
    // the window is already gone, the caller's own value comes back and the delete acts on null,
    // which is harmless. An unchanged fingerprint comes back in its normalized form, so its
    // spelling may differ from the argument.
    std::string result = window ? window->TrustedCertificate() : trusted;
    delete window.data();
    return result;
}
