/*
 * Edits a copy of one provider's sign-in settings in a modal window and hands the copy back only
 * when the user accepted it. OpenOtherProviderWindow creates the window and runs it through Ask,
 * which blocks until it closes. The "ok" path checks the fields with Problem, writes them to
 * m_settings, sets m_accepted and closes; any other way of closing leaves m_accepted false. The
 * caller's own settings are not written here.
 */
#include "ui/dialogs/FOtherProvider.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/CodePage.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/main/WindowKeys.h"

using namespace DialogParts;

namespace {

constexpr int kWidth = 331;
constexpr int kHeight = 276;
// A label and its field below it.
constexpr int kRow = 40;
// The note above ends at 8 + 30 = 38, so the rows begin just below it, at 44, 84, 124, 164 and
// 204.
constexpr int kFirstRow = 44;

// Both the check and the store read the fields through this, so what Problem approved is exactly
// what is kept. A field of blanks alone counts as empty.
std::string Trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

}  // namespace

// The null test comes first because the other two texts read the provider's label. The client id
// given so far matters only when the built-in one is empty: once the user has one, the note falls
// through to the general text.
std::string ProviderNote(const MOAuth::BuiltInProvider* builtIn, const std::string& clientId) {
    if (builtIn == nullptr) {
        return "The addresses and the client id your provider gave for Ombrel, registered "
               "with it as a desktop application.";
    }
    const std::string label = builtIn->label;
    if (*builtIn->clientId == '\0' && clientId.empty()) {
        return "This build has no client id for " + label +
               ": enter the client id (and secret) of an app you registered with " + label + ".";
    }
    return "Empty fields take " + label + "'s own values, shown greyed.";
}

// The settings are copied, but the provider is kept as a bare pointer, which must stay valid while
// the window uses it.
FOtherProvider::FOtherProvider(const ProviderSettings& settings,
                               const MOAuth::BuiltInProvider* builtIn)
    : m_settings(settings), m_builtIn(builtIn) {
    setObjectName(QStringLiteral("FOtherProvider"));
    BuildLayout();
}

FOtherProvider::~FOtherProvider() = default;

void FOtherProvider::BuildLayout() {
    PrepareWindow(*this, kWidth, kHeight, "Ombrel", false);
    Accessible::NameWindow(*this, QStringLiteral("Other provider"));

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setGeometry(0, 0, 17, kHeight);
    tb->SetCaption("other provider");
    tb->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    tb->SetFontColor(RGBColor(0xFF, 0xFF, 0xFF));
    tb->SetFontRotation(90);
    tb->SetCaptionMarginY(10);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(kHeight);
    tb->SetCaptionBeginY(kHeight - 10);

    lbl_Note = AddLabel(*this, std::string(), 24, 8, 299, 30);
    // Plain text shows the provider's label as it is written; by default Qt would guess whether
    // the text is markup.
    lbl_Note->setTextFormat(Qt::PlainText);
    lbl_Note->setWordWrap(true);
    lbl_Note->setText(QString::fromStdString(ProviderNote(m_builtIn, m_settings.clientId)));
    QPalette palette = lbl_Note->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    lbl_Note->setPalette(palette);

    // One line of the table describes one field. The two double pointers are the addresses of the
    // public members, which the loop fills in, so a new field needs a member, a line here and a
    // place in the tab order.
    struct Row {
        const char* label;
        QLabel** labelWidget;
        QLineEdit** field;
        const std::string* value;
        const char* builtInValue;
        const char* name;
    };
    // Without a built-in provider the values are empty strings rather than null, since the loop
    // makes a std::string of each and that must not be given a null pointer.
    const auto* builtIn = m_builtIn;
    const Row rows[] = {
        {"&Authorization address:", &lbl_AuthorizationUrl, &txt_AuthorizationUrl,
         &m_settings.authorizationUrl, builtIn ? builtIn->authorizationUrl : "",
         "AuthorizationUrl"},
        {"&Token address:", &lbl_TokenUrl, &txt_TokenUrl, &m_settings.tokenUrl,
         builtIn ? builtIn->tokenUrl : "", "TokenUrl"},
        {"&Client id:", &lbl_ClientId, &txt_ClientId, &m_settings.clientId,
         builtIn ? builtIn->clientId : "", "ClientId"},
        {"Client &secret:", &lbl_ClientSecret, &txt_ClientSecret, &m_settings.clientSecret,
         builtIn ? builtIn->clientSecret : "", "ClientSecret"},
        {"Sc&ope (separated by blanks):", &lbl_Scope, &txt_Scope, &m_settings.scope,
         builtIn ? builtIn->scope : "", "Scope"},
    };
    int y = kFirstRow;
    for (const Row& row : rows) {
        QLabel* label = AddLabel(*this, row.label, 24, y, 299, 17);
        QLineEdit* field = AddField(*this, 24, y + 16, 299, 17);
        label->setObjectName(QStringLiteral("lbl_") + QLatin1String(row.name));
        field->setObjectName(QStringLiteral("txt_") + QLatin1String(row.name));
        // The buddy makes the letter after "&" in the label move the keyboard to the field; the
        // five letters (A, T, C, S, O) must stay different.
        label->setBuddy(field);
        field->setText(QString::fromStdString(*row.value));
        // The built-in provider's own value, where the field leaves it be.
        field->setPlaceholderText(QString::fromStdString(row.builtInValue));
        // Shows the beginning of a long address instead of its end.
        field->setCursorPosition(0);
        *row.labelWidget = label;
        *row.field = field;
        y += kRow;
    }

    // After five rows y is 44 + 5 * 40 = 244, so the buttons stand at 248 and end at 265, within
    // the height of 276. A sixth row needs a larger kHeight.
    cmd_OK = AddButton(*this, "ok", 186, y + 4, 57, 17);
    cmd_Cancel = AddButton(*this, "cancel", 266, y + 4, 57, 17);
    cmd_OK->setObjectName(QStringLiteral("cmd_OK"));
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_OK->setDefault(true);

    // Must follow the loop and the buttons: the member pointers are null until then.
    QWidget* order[] = {txt_AuthorizationUrl,
                        txt_TokenUrl,
                        txt_ClientId,
                        txt_ClientSecret,
                        txt_Scope,
                        cmd_OK,
                        cmd_Cancel};
    // Links neighbours, so seven widgets give six links; the bound i + 1 keeps order[i + 1] inside
    // the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // Return presses the focused button, else "ok"; Escape is "cancel".
    InstallWindowKeys(
        *this, [this] { cmd_OK_Click(); }, [this] { close(); });
    connect(cmd_OK, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    connect(cmd_Cancel, &QPushButton::clicked, this, [this] { close(); });

    // The keyboard starts where something is missing: the client id a build
    // lacks, else the first field.
    const bool needsClientId =
        m_builtIn != nullptr && *m_builtIn->clientId == '\0' && m_settings.clientId.empty();
    (needsClientId ? txt_ClientId : txt_AuthorizationUrl)->setFocus();
}

// Reports the first problem only, in the order of the fields. All five must be storable as text
// before the two addresses are checked as endpoints.
std::string FOtherProvider::Problem() const {
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"authorization address", txt_AuthorizationUrl},
        {"token address", txt_TokenUrl},
        {"client id", txt_ClientId},
        {"client secret", txt_ClientSecret},
        {"scope", txt_Scope}};
    for (const auto& [label, field] : fields) {
        const std::string text = Trimmed(field);
        // The accounts file holds Windows-1252 text, one line a key.
        if (!CodePage::IsRepresentable(text) || text.find_first_of("\r\n") != std::string::npos) {
            // Windows-1252 has "é" and "€" but no Cyrillic letters, for example. A line break
            // would split the value over two lines of the file.
            return std::string("The ") + label +
                   " cannot be stored: the accounts file keeps only characters of the Western "
                   "European character set (Windows-1252), on one line. Please correct it.";
        }
    }
    // Only the two addresses are endpoints. An empty one is let through, which for a built-in
    // provider leaves its own address in force.
    for (const auto& [label, field] : {fields[0], fields[1]}) {
        const std::string text = Trimmed(field);
        if (text.empty() || MOAuth::IsAllowedEndpoint(text)) continue;
        // A code or a token sent in the clear could be read on the way.
        return std::string("The ") + label +
               " must begin with https:// (http:// only to this machine): " + text;
    }
    return {};
}

// On a problem the window stays open with the user's text, and m_settings and m_accepted are left
// as they were.
void FOtherProvider::cmd_OK_Click() {
    if (const std::string problem = Problem(); !problem.empty()) {
        // Events run while the message box is up and could destroy this window; the guard then
        // reads null and the window is not touched again.
        QPointer<FOtherProvider> self(this);
        GetDesktopPlatform().MessageBox({problem, "Ombrel", MessageBoxButtons::OK,
                                         MessageBoxIcon::Warning, MessageBoxResult::OK});
        if (self) TakeKeyboardBack(*this);
        return;
    }
    // The values go in by position and are all strings, so their order must follow the members of
    // ProviderSettings: a swap would still compile.
    m_settings = {Trimmed(txt_AuthorizationUrl), Trimmed(txt_TokenUrl), Trimmed(txt_ClientId),
                  Trimmed(txt_ClientSecret), Trimmed(txt_Scope)};
    m_accepted = true;
    close();
}

bool FOtherProvider::Ask() {
    // Cleared on each call, so an earlier "ok" does not count for a later showing.
    m_accepted = false;
    QPointer<FOtherProvider> self(this);
    ShowModal(*this);
    // The guard is tested first, because m_accepted cannot be read once the window is gone.
    return self && m_accepted;
}

std::optional<ProviderSettings> OpenOtherProviderWindow(const ProviderSettings& settings,
                                                        const MOAuth::BuiltInProvider* builtIn) {
    QPointer<FOtherProvider> window = new FOtherProvider(settings, builtIn);
    std::optional<ProviderSettings> result;
    // Settings returns a reference into the window, so it is copied into the result before the
    // window is deleted.
    if (window->Ask() && window) result = window->Settings();
    delete window.data();
    return result;
}
