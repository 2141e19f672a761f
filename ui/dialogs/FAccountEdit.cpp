#include "ui/dialogs/FAccountEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <charconv>
#include <optional>
#include <tuple>

#include "core/AccountSecurity.h"
#include "core/CAccount.h"
#include "core/CodePage.h"
#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "core/MRegistry.h"
#include "core/MSettings.h"
#include "core/DesktopPlatform.h"
#include "mailcheck/MMailCheck.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/FCertificate.h"
#include "ui/dialogs/FInputBox.h"
#include "ui/dialogs/FSignIn.h"
#include "ui/dialogs/MCDialog.h"
#include "ui/main/WindowKeys.h"

using namespace DialogParts;

namespace {

constexpr const char* kHotmail = "Hotmail";
constexpr const char* kPop3 = "POP3";
constexpr const char* kImap = "IMAP";
constexpr const char* kOtherProgram = "<OTHER>";
// The security modes, in the list's order (its index is the stored mode).
constexpr const char* kSecurityNames[] = {"None", "TLS", "STARTTLS"};

// The sign-in row below the user name, the security row and the folder row
// each add one row of 40 pixels to a window of 268 pixels: the fields below
// them move down by that much.
constexpr int kRow = 40;
constexpr int kHeight = 268 + 3 * kRow;

// The sign-in list: "Password", the built-in providers, "Other provider".
constexpr const char* kPassword = "Password";
constexpr const char* kOtherProvider = "Other provider";
constexpr int kPickPassword = 0;

int ProviderCount() {
    int count = 0;
    for (const MOAuth::BuiltInProvider* const* p = MOAuth::BuiltInProviders(); *p != nullptr; ++p)
        ++count;
    return count;
}
int OtherProviderPick() { return ProviderCount() + 1; }
// The built-in provider of a pick; null for "Password" and "Other provider".
const MOAuth::BuiltInProvider* BuiltInOfPick(int pick) {
    return pick >= 1 && pick <= ProviderCount() ? MOAuth::BuiltInProviders()[pick - 1] : nullptr;
}
// The pick of a provider id: a built-in one's, else "Other provider".
int PickOfProvider(const std::string& id) {
    for (int i = 0; i < ProviderCount(); ++i) {
        if (id == MOAuth::BuiltInProviders()[i]->id) return i + 1;
    }
    return OtherProviderPick();
}

// Where the token store lives: beside the accounts file.
std::string TokenFolder() { return MFileSystem::GetPath(g_AccountStore.Filename()); }

// What tokens are bound to: the provider's addresses and the client.
std::string ProviderIdentity(const CAccount& account) {
    const MOAuth::Endpoints endpoints = MOAuth::EndpointsOf(account);
    return endpoints.authorizationUrl + '\n' + endpoints.tokenUrl + '\n' + endpoints.clientId;
}

FAccountEdit::CertificateFetcher& Fetcher() {
    static FAccountEdit::CertificateFetcher fetcher = [](const std::string& host, std::int32_t port,
                                                         SecurityMode security,
                                                         CertificateProbe::Protocol protocol) {
        return CertificateProbe::Fetch(host, port, security, 15000, protocol);
    };
    return fetcher;
}

// A new account, untouched since it was made: it starts secured.
bool IsNewAccount(const CAccount& a) {
    return a.ServerType == ServerKind::None && a.ServerHost.empty() && a.Username.empty() &&
           a.Password.empty() && a.ServerPort == AccountSecurity::PortPop3 &&
           a.Security == SecurityMode::None && a.CertificateSHA256.empty();
}

// The port as a whole number in the 32-bit range (blanks around it allowed).
std::optional<std::int32_t> ParsePort(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+' && (++begin == end || *begin == '-')) return std::nullopt;
    std::int32_t port = 0;
    const auto [stop, error] = std::from_chars(begin, end, port);
    if (error != std::errc() || stop != end) return std::nullopt;
    return port;
}

void Warn(QWidget& window, const std::string& text) {
    QPointer<QWidget> guard(&window);
    GetDesktopPlatform().MessageBox(
        {text, "Ombrel", MessageBoxButtons::OK, MessageBoxIcon::Warning, MessageBoxResult::OK});
    if (guard) TakeKeyboardBack(window);
}

}  // namespace

void FAccountEdit::SetCertificateFetcher(CertificateFetcher fetcher) {
    Fetcher() = std::move(fetcher);
}

FAccountEdit::FAccountEdit() {
    setObjectName(QStringLiteral("FAccountEdit"));
    BuildLayout();
    Form_Load();
}

FAccountEdit::~FAccountEdit() = default;

void FAccountEdit::BuildLayout() {
    // "save" and "cancel" close the window; whoever opened it unloads it then
    // (OpenAccountEditor), once nothing of the window runs any more.
    PrepareWindow(*this, 211, kHeight, "Ombrel", false);

    tb = new Titlebar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setGeometry(0, 0, 17, kHeight);
    tb->SetCaption("account editor");
    tb->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    tb->SetFontColor(RGBColor(0xFF, 0xFF, 0xFF));
    tb->SetFontRotation(90);
    tb->SetCaptionMarginY(10);
    tb->SetPixelWidth(17);
    tb->SetPixelHeight(kHeight);
    tb->SetCaptionBeginY(kHeight - 10);

    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto combo = [this](int x, int y, int w, int h) {
        auto* box = new ComboBoxEx(this);
        box->setGeometry(x, y, w, h);
        box->SetForeColor(RGBColor(0xFF, 0xFF, 0xFF));
        box->SetBackColor(RGBColor(0x40, 0x40, 0x40));
        box->SetForeColorCombo(RGBColor(0xFF, 0xFF, 0xFF));
        box->SetBackColorCombo(RGBColor(0x40, 0x40, 0x40));
        box->SetFont(font());
        box->SetAppearance(0);
        box->SetBorderStyle(0);
        box->SetLocked(true);
        box->SetListIndex(-1);
        box->SetText("");
        return box;
    };

    lbl_Username = AddLabel(*this, "&Username:", 24, 8, 177, 17);
    txt_Username = AddField(*this, 24, 24, 177, 17);
    // The sign-in row: a pick-only list, and the button that opens the
    // provider's addresses and client id, in the columns of the security row.
    lbl_SignIn = AddLabel(*this, "S&ign-in:", 24, 48, 177, 17);
    cmb_SignIn = combo(24, 64, 129, 17);
    cmd_Provider = AddButton(*this, "details", 160, 64, 41, 17);
    cmd_Provider->setToolTip(
        QStringLiteral("The provider's addresses, client id and scope (\"Other provider\")"));
    // The sign-in row: everything below it moves down by one row.
    constexpr int signInRow = kRow;
    lbl_Password = AddLabel(*this, "&Password:", 24, 48 + signInRow, 177, 17);
    txt_Password = AddField(*this, 24, 64 + signInRow, 177, 17);
    // In its place with a provider: "sign in" and how the account stands.
    cmd_SignIn = AddButton(*this, "sign in", 24, 64 + signInRow, 57, 17);
    lbl_SignInState = AddLabel(*this, std::string(), 88, 64 + signInRow, 113, 17);
    lbl_SignInState->setTextFormat(Qt::PlainText);
    lbl_SignInState->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        QPalette palette = lbl_SignInState->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        lbl_SignInState->setPalette(palette);
    }
    cmd_SignIn->hide();
    lbl_SignInState->hide();
    lbl_ServerType = AddLabel(*this, "Server &Type:", 24, 88 + signInRow, 177, 17);
    cmb_ServerType = combo(24, 104 + signInRow, 177, 17);
    // The security row: a pick-only list like the server type's, and the
    // button that shows the server's certificate, in the columns of the
    // server and port fields below.
    lbl_Security = AddLabel(*this, "S&ecurity:", 24, 128 + signInRow, 177, 17);
    cmb_Security = combo(24, 144 + signInRow, 129, 17);
    cmd_Certificate = AddButton(*this, "cert", 160, 144 + signInRow, 41, 17);
    cmd_Certificate->setToolTip(QStringLiteral("The server's certificate: see it, trust it"));
    lbl_ServerHost = AddLabel(*this, "&Server:", 24, 128 + kRow + signInRow, 129, 17);
    txt_ServerHost = AddField(*this, 24, 144 + kRow + signInRow, 129, 17);
    lbl_ServerPort = AddLabel(*this, "P&ort:", 160, 128 + kRow + signInRow, 41, 17);
    txt_ServerPort = AddField(*this, 160, 144 + kRow + signInRow, 41, 17);
    txt_ServerPort->setText(QStringLiteral("110"));
    // The IMAP folder row, below the server it belongs to.
    lbl_Folder = AddLabel(*this, "&Folder:", 24, 168 + kRow + signInRow, 177, 17);
    txt_Folder = AddField(*this, 24, 184 + kRow + signInRow, 177, 17);
    txt_Folder->setPlaceholderText(QStringLiteral("INBOX"));
    lbl_MailClient =
        AddLabel(*this, "&Mail Client (or website):", 24, 168 + 2 * kRow + signInRow, 177, 17);
    cmb_MailClient = combo(24, 184 + 2 * kRow + signInRow, 177, 17);
    txt_MailClientEXE = AddField(*this, 24, 208 + 2 * kRow + signInRow, 161, 17);
    cmd_Browse = AddButton(*this, "...", 184, 208 + 2 * kRow + signInRow, 17, 17);
    cmd_Save = AddButton(*this, "save", 48, 240 + 2 * kRow + signInRow, 57, 17);
    cmd_Cancel = AddButton(*this, "cancel", 128, 240 + 2 * kRow + signInRow, 57, 17);

    named(lbl_Username, "lbl_Username");
    named(txt_Username, "txt_Username");
    named(lbl_SignIn, "lbl_SignIn");
    named(cmb_SignIn, "cmb_SignIn");
    named(cmd_Provider, "cmd_Provider");
    named(lbl_Password, "lbl_Password");
    named(txt_Password, "txt_Password");
    named(cmd_SignIn, "cmd_SignIn");
    named(lbl_SignInState, "lbl_SignInState");
    named(lbl_ServerType, "lbl_ServerType");
    named(cmb_ServerType, "cmb_ServerType");
    named(lbl_ServerHost, "lbl_ServerHost");
    named(txt_ServerHost, "txt_ServerHost");
    named(lbl_ServerPort, "lbl_ServerPort");
    named(txt_ServerPort, "txt_ServerPort");
    named(lbl_Security, "lbl_Security");
    named(cmb_Security, "cmb_Security");
    named(cmd_Certificate, "cmd_Certificate");
    named(lbl_Folder, "lbl_Folder");
    named(txt_Folder, "txt_Folder");
    named(lbl_MailClient, "lbl_MailClient");
    named(cmb_MailClient, "cmb_MailClient");
    named(txt_MailClientEXE, "txt_MailClientEXE");
    named(cmd_Browse, "cmd_Browse");
    named(cmd_Save, "cmd_Save");
    named(cmd_Cancel, "cmd_Cancel");

    // Each label's access key moves the focus to the field after it.
    lbl_Username->setBuddy(txt_Username);
    lbl_SignIn->setBuddy(cmb_SignIn->focusProxy() ? cmb_SignIn->focusProxy() : cmb_SignIn);
    lbl_Password->setBuddy(txt_Password);
    // The drop-down boxes take the focus in their text part.
    lbl_ServerType->setBuddy(cmb_ServerType->focusProxy() ? cmb_ServerType->focusProxy()
                                                          : cmb_ServerType);
    lbl_Security->setBuddy(cmb_Security->focusProxy() ? cmb_Security->focusProxy()
                                                      : cmb_Security);
    lbl_ServerHost->setBuddy(txt_ServerHost);
    lbl_ServerPort->setBuddy(txt_ServerPort);
    lbl_Folder->setBuddy(txt_Folder);
    lbl_MailClient->setBuddy(cmb_MailClient->focusProxy() ? cmb_MailClient->focusProxy()
                                                          : cmb_MailClient);

    // Names for what shows no label of its own.
    txt_MailClientEXE->setAccessibleName(QStringLiteral("Mail program command"));
    cmd_Browse->setAccessibleName(QStringLiteral("Browse for the mail program"));
    cmd_Certificate->setAccessibleName(QStringLiteral("Certificate"));
    cmd_Provider->setAccessibleName(QStringLiteral("Provider details"));
    // No default button: Return presses only a focused button; Escape is "cancel".
    InstallWindowKeys(*this, nullptr, [this] { cmd_Cancel_Click(); });

    QWidget* order[] = {txt_Username,   cmb_SignIn,     cmd_Provider,   txt_Password,
                        cmd_SignIn,     cmb_ServerType, cmb_Security,   cmd_Certificate,
                        txt_ServerHost, txt_ServerPort, txt_Folder,     cmb_MailClient,
                        txt_MailClientEXE, cmd_Browse,  cmd_Save,       cmd_Cancel};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    connect(cmb_ServerType, &ComboBoxEx::ItemSelect, this, [this] { cmb_ServerType_ItemSelect(); });
    connect(cmb_MailClient, &ComboBoxEx::ItemSelect, this, [this] { cmb_MailClient_ItemSelect(); });
    connect(cmb_Security, &ComboBoxEx::ItemSelect, this, [this] { cmb_Security_ItemSelect(); });
    connect(cmb_SignIn, &ComboBoxEx::ItemSelect, this, [this] { cmb_SignIn_ItemSelect(); });
    connect(cmd_Provider, &QPushButton::clicked, this, [this] { cmd_Provider_Click(); });
    connect(cmd_SignIn, &QPushButton::clicked, this, [this] { cmd_SignIn_Click(); });
    connect(cmd_Certificate, &QPushButton::clicked, this, [this] { cmd_Certificate_Click(); });
    connect(cmd_Browse, &QPushButton::clicked, this, [this] { cmd_Browse_Click(); });
    connect(cmd_Save, &QPushButton::clicked, this, [this] { cmd_Save_Click(); });
    connect(cmd_Cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });
}

void FAccountEdit::Form_Load() {
    SetMasked(*txt_Password, MSettings::GetOption(OptionId::ShowPassword) != 1);

    cmb_ServerType->AddItem(kHotmail);
    cmb_ServerType->AddItem(kPop3);
    cmb_ServerType->AddItem(kImap);
    for (const char* name : kSecurityNames) cmb_Security->AddItem(name);
    cmb_SignIn->AddItem(kPassword);
    for (const MOAuth::BuiltInProvider* const* p = MOAuth::BuiltInProviders(); *p != nullptr; ++p)
        cmb_SignIn->AddItem((*p)->label);
    cmb_SignIn->AddItem(kOtherProvider);
    m_providerSettings.resize(static_cast<std::size_t>(OtherProviderPick()));

    // The mail programs registered now, in the registry's order, with their
    // commands as stored (quotes and arguments included).
    const std::string clients = MRegistry::kMailClientsKey;
    for (const std::string& name : MRegistry::EnumRegistryKeys(RegRoot::LocalMachine, clients)) {
        if (name.empty()) continue;
        const std::string command = MRegistry::ReadRegistryValue(
            RegRoot::LocalMachine, clients + name + MRegistry::kOpenCommandSuffix, "");
        if (command.empty()) continue;
        m_mailPrograms.push_back({name, command});
        cmb_MailClient->AddItem(name);
    }
    cmb_MailClient->AddItem(kOtherProgram);
    // Filling a list must not pick an item: nothing is chosen until the account says so.
    cmb_ServerType->SetListIndex(-1);
    cmb_MailClient->SetListIndex(-1);
    cmb_Security->SetListIndex(-1);
    m_showingSignIn = true;
    cmb_SignIn->SetListIndex(-1);
    m_showingSignIn = false;
    EnableSecurity();
    ShowSignIn();
    // No server type yet: no folder to name.
    lbl_Folder->setEnabled(false);
    txt_Folder->setEnabled(false);
}

void FAccountEdit::EditAccount(const std::shared_ptr<CAccount>& account) {
    if (!account) return;
    m_account = account;
    // The painted caption stays "account editor"; a reader hears which account.
    Accessible::NameWindow(
        *this, QStringLiteral("Account editor: ") + QString::fromStdString(account->Name));
    m_filling = true;
    txt_Username->setText(QString::fromStdString(account->Username));
    txt_Password->setText(QString::fromStdString(account->Password));
    m_loadedPassword = account->Password;
    txt_ServerHost->setText(QString::fromStdString(account->ServerHost));
    txt_ServerPort->setText(QString::number(account->ServerPort));
    txt_Folder->setText(QString::fromStdString(account->Folder));
    m_certificate = account->CertificateSHA256;
    // The sign-in: a method or provider the program does not know shows
    // nothing and is kept on "save".
    m_signInPick = -1;
    if (account->Authentication == SignInMethod::Password) {
        m_signInPick = kPickPassword;
    } else if (account->Authentication == SignInMethod::OAuth2 &&
               (account->OAuthProvider.empty() ||
                MOAuth::FindBuiltIn(account->OAuthProvider) != nullptr)) {
        m_signInPick = PickOfProvider(account->OAuthProvider);
    }
    // The stored settings go with the provider they were stored for.
    m_providerSettings[static_cast<std::size_t>(PickOfProvider(account->OAuthProvider) - 1)] = {
        account->OAuthAuthorizationUrl, account->OAuthTokenUrl, account->OAuthClientId,
        account->OAuthClientSecret, account->OAuthScope};
    m_showingSignIn = true;
    cmb_SignIn->SetListIndex(m_signInPick);
    if (m_signInPick < 0) cmb_SignIn->SetText("");
    m_showingSignIn = false;
    m_signedInWith.reset();
    m_tokensRead = false;
    if (IsNewAccount(*account)) {
        cmb_Security->SetListIndex(StoredNumber(SecurityMode::Tls));
        txt_ServerPort->setText(QString::number(AccountSecurity::PortPop3s));
    } else if (AccountSecurity::IsKnownSecurity(account->Security)) {
        cmb_Security->SetListIndex(StoredNumber(account->Security));
    }
    // A mode the program does not know shows nothing and is kept on "save".

    // An account that holds nothing yet (just added) gets the desktop's default
    // mail program, which the registry names as its key's default value.
    std::string wanted = account->MailClient;
    if (wanted.empty() && account->MailClientEXE.empty() && IsNewAccount(*account)) {
        wanted = MRegistry::ReadRegistryValue(RegRoot::LocalMachine, MRegistry::kMailClientsKey, "");
    }
    int program = -1;
    for (int i = 0; !wanted.empty() && i < cmb_MailClient->ListCount(); ++i) {
        if (cmb_MailClient->List(i) == wanted) {
            program = i;
            break;
        }
    }
    if (program >= 0) {
        cmb_MailClient->SetListIndex(program);  // fills the command from the table
    } else {
        cmb_MailClient->SetText("");
    }
    // The stored command wins over the registry's (the default's stays for a new account).
    if (wanted == account->MailClient)
        txt_MailClientEXE->setText(QString::fromStdString(account->MailClientEXE));

    if (account->ServerType == ServerKind::Hotmail) {
        cmb_ServerType->SetListIndex(0);
    } else if (account->ServerType == ServerKind::POP3) {
        cmb_ServerType->SetListIndex(1);
    } else if (account->ServerType == ServerKind::IMAP) {
        cmb_ServerType->SetListIndex(2);
    }
    m_filling = false;
    EnableSecurity();
    FollowServerType();

    ShowModal(*this);
}

void FAccountEdit::cmb_ServerType_ItemSelect() {
    // Hotmail needs no server: host and port are greyed but keep their contents.
    const bool enabled = cmb_ServerType->Text() != kHotmail;
    QWidget* const server[] = {lbl_ServerHost, lbl_ServerPort, txt_ServerHost, txt_ServerPort};
    for (QWidget* widget : server) widget->setEnabled(enabled);
    // Only IMAP has folders; the field keeps its contents for the others.
    const bool imap = cmb_ServerType->Text() == kImap;
    lbl_Folder->setEnabled(imap);
    txt_Folder->setEnabled(imap);
    EnableSecurity();
    FollowServerType();
    if (!m_filling) MatchPort();
}

void FAccountEdit::EnableSecurity() {
    // The web login's endpoints are fixed and plain: no security to choose.
    const bool enabled = cmb_ServerType->Text() != kHotmail;
    lbl_Security->setEnabled(enabled);
    cmb_Security->setEnabled(enabled);
    // A certificate is there to look at only on a secured connection.
    const SecurityMode mode = StoredSecurityMode(cmb_Security->ListIndex());
    cmd_Certificate->setEnabled(enabled && !m_probing &&
                                (mode == SecurityMode::Tls || mode == SecurityMode::StartTls));
}

void FAccountEdit::cmb_Security_ItemSelect() {
    EnableSecurity();
    if (!m_filling) MatchPort();
}

void FAccountEdit::MatchPort() {
    // Hotmail's host and port are greyed, not changed.
    if (cmb_ServerType->Text() == kHotmail) return;
    if (cmb_Security->ListIndex() < 0) return;
    const bool imap = cmb_ServerType->Text() == kImap;
    const bool tls = StoredSecurityMode(cmb_Security->ListIndex()) == SecurityMode::Tls;
    const std::int32_t usual[] = {AccountSecurity::PortPop3, AccountSecurity::PortPop3s,
                                  AccountSecurity::PortImap, AccountSecurity::PortImaps};
    const QString port = txt_ServerPort->text().trimmed();
    for (const std::int32_t candidate : usual) {
        if (port != QString::number(candidate)) continue;
        const std::int32_t wanted = imap ? (tls ? AccountSecurity::PortImaps : AccountSecurity::PortImap)
                                         : (tls ? AccountSecurity::PortPop3s : AccountSecurity::PortPop3);
        txt_ServerPort->setText(QString::number(wanted));
        return;
    }
}

void FAccountEdit::cmd_Certificate_Click() {
    if (m_probing) return;
    const std::string host = txt_ServerHost->text().toStdString();
    const std::string portText = txt_ServerPort->text().toStdString();
    const auto port = ParsePort(portText);
    if (host.empty() || !port || *port <= 0 || *port > 65535) {
        Warn(*this, "Please enter the server and its port first: the certificate is fetched from "
                    "the server.");
        return;
    }
    QPointer<FAccountEdit> self(this);
    m_probing = true;
    EnableSecurity();
    setCursor(Qt::BusyCursor);
    // The fetch keeps processing events: the window does not freeze meanwhile.
    const CertificateInfo info =
        Fetcher()(host, *port, StoredSecurityMode(cmb_Security->ListIndex()),
                  cmb_ServerType->Text() == kImap ? CertificateProbe::Protocol::Imap
                                                  : CertificateProbe::Protocol::Pop3);
    if (!self) return;
    unsetCursor();
    m_probing = false;
    EnableSecurity();
    m_certificate =
        OpenCertificateWindow(info, host + ":" + std::to_string(*port), m_certificate);
    if (self) TakeKeyboardBack(*this);
}

void FAccountEdit::FollowServerType() {
    // The web login knows only its password: the list shows it, greyed, and
    // the pick comes back with another type.
    const bool hotmail = cmb_ServerType->Text() == kHotmail;
    lbl_SignIn->setEnabled(!hotmail);
    cmb_SignIn->setEnabled(!hotmail);
    const int shown = hotmail ? kPickPassword : m_signInPick;
    if (cmb_SignIn->ListIndex() != shown) {
        m_showingSignIn = true;
        cmb_SignIn->SetListIndex(shown);
        if (shown < 0) cmb_SignIn->SetText("");
        m_showingSignIn = false;
    }
    ShowSignIn();
}

CAccount FAccountEdit::PendingSignIn() const {
    CAccount pending = m_account ? *m_account : CAccount();
    pending.Username = txt_Username->text().toStdString();
    StoreSignIn(pending);
    return pending;
}

void FAccountEdit::StoreSignIn(CAccount& account) const {
    if (cmb_ServerType->Text() == kHotmail) {
        // Its password, whatever was picked for another type.
        if (account.Authentication == SignInMethod::OAuth2)
            account.Authentication = SignInMethod::Password;
        return;
    }
    if (m_signInPick < 0) return;  // kept as it was
    if (m_signInPick == kPickPassword) {
        // The provider's keys stay, for the day the list is set back.
        account.Authentication = SignInMethod::Password;
        return;
    }
    account.Authentication = SignInMethod::OAuth2;
    const MOAuth::BuiltInProvider* builtIn = BuiltInOfPick(m_signInPick);
    account.OAuthProvider = builtIn != nullptr ? builtIn->id : "";
    const ProviderSettings& settings =
        m_providerSettings[static_cast<std::size_t>(m_signInPick - 1)];
    account.OAuthAuthorizationUrl = settings.authorizationUrl;
    account.OAuthTokenUrl = settings.tokenUrl;
    account.OAuthClientId = settings.clientId;
    account.OAuthClientSecret = settings.clientSecret;
    account.OAuthScope = settings.scope;
}

void FAccountEdit::ShowSignIn() {
    const bool hotmail = cmb_ServerType->Text() == kHotmail;
    const bool provider =
        !hotmail &&
        (m_signInPick > kPickPassword ||
         (m_signInPick < 0 && m_account && m_account->Authentication == SignInMethod::OAuth2));
    cmd_Provider->setEnabled(!hotmail && m_signInPick > kPickPassword);
    txt_Password->setHidden(provider);
    cmd_SignIn->setHidden(!provider);
    lbl_SignInState->setHidden(!provider);
    lbl_Password->setText(provider ? QStringLiteral("&Provider sign-in:")
                                   : QStringLiteral("&Password:"));
    lbl_Password->setBuddy(provider ? static_cast<QWidget*>(cmd_SignIn) : txt_Password);
    cmd_SignIn->setEnabled(!m_signingIn);
    if (!provider) return;

    // The token store is read once, when first needed. oauth-tokens.ini says
    // whether there are tokens, also of those in the keyring: the keyring
    // itself (which may ask to be unlocked) is not asked.
    if (!m_tokensRead && m_account) {
        m_tokensRead = true;
        if (const std::string folder = TokenFolder(); !folder.empty()) {
            if (MOAuthTokens::SignedIn(folder, m_account->Name))
                m_signedInWith = ProviderIdentity(*m_account);
        }
    }
    const CAccount pending = PendingSignIn();
    const bool signedIn = m_signedInWith == ProviderIdentity(pending);
    const std::string problem = MOAuth::EndpointsProblem(pending, MOAuth::EndpointsOf(pending));
    std::string state = signedIn ? "signed in" : "not signed in";
    if (!signedIn && !problem.empty()) {
        state = MOAuth::EndpointsOf(pending).clientId.empty() &&
                        MOAuth::FindBuiltIn(pending.OAuthProvider) != nullptr
                    ? "no client id"
                    : "not set up";
    }
    lbl_SignInState->setText(QString::fromStdString(state));
    // The whole reason where the row has room for a few words only.
    lbl_SignInState->setToolTip(signedIn ? QString() : QString::fromStdString(problem));
    cmd_SignIn->setAccessibleDescription(
        QString::fromStdString(state) +
        (signedIn || problem.empty() ? QString()
                                     : QStringLiteral(": ") + QString::fromStdString(problem)));
}

void FAccountEdit::cmb_SignIn_ItemSelect() {
    if (m_filling || m_showingSignIn) return ShowSignIn();
    const int previous = m_signInPick;
    const int pick = cmb_SignIn->ListIndex();
    m_signInPick = pick;
    if (const MOAuth::BuiltInProvider* builtIn = BuiltInOfPick(pick)) FillProviderServer(*builtIn);
    ShowSignIn();
    const ProviderSettings& settings = m_providerSettings[static_cast<std::size_t>(
        std::max(pick, 1) - 1)];
    const MOAuth::BuiltInProvider* builtIn = BuiltInOfPick(pick);
    // A provider this build has no client id for asks for one; a provider of
    // the user's own for its addresses. Opened once the list's own handling
    // of the pick is over.
    const bool asks = pick == OtherProviderPick() ||
                      (builtIn != nullptr && *builtIn->clientId == '\0' && settings.clientId.empty());
    if (!asks) return;
    QPointer<FAccountEdit> self(this);
    QMetaObject::invokeMethod(
        this,
        [this, self, pick, previous] {
            if (!self || m_signInPick != pick || !isVisible()) return;
            const bool kept = EditProviderSettings(pick);
            if (!self) return;
            // "cancel" on a provider still without its addresses takes the
            // pick back.
            const ProviderSettings& now =
                m_providerSettings[static_cast<std::size_t>(pick - 1)];
            if (!kept && pick == OtherProviderPick() &&
                (now.authorizationUrl.empty() || now.tokenUrl.empty())) {
                m_signInPick = previous;
                FollowServerType();
            }
        },
        Qt::QueuedConnection);
}

void FAccountEdit::FillProviderServer(const MOAuth::BuiltInProvider& provider) {
    if (!txt_ServerHost->text().trimmed().isEmpty()) return;
    // The provider's server is an IMAP server.
    cmb_ServerType->SetListIndex(2);
    cmb_Security->SetListIndex(StoredNumber(provider.security));
    txt_ServerHost->setText(QString::fromLatin1(provider.serverHost));
    txt_ServerPort->setText(QString::number(provider.serverPort));
}

bool FAccountEdit::EditProviderSettings(int pick) {
    if (pick <= kPickPassword) return false;
    QPointer<FAccountEdit> self(this);
    auto& settings = m_providerSettings[static_cast<std::size_t>(pick - 1)];
    const std::optional<ProviderSettings> result =
        OpenOtherProviderWindow(settings, BuiltInOfPick(pick));
    if (!self) return false;
    TakeKeyboardBack(*this);
    if (result) settings = *result;
    ShowSignIn();
    return result.has_value();
}

void FAccountEdit::cmd_Provider_Click() { EditProviderSettings(m_signInPick); }

void FAccountEdit::cmd_SignIn_Click() {
    if (m_signingIn || !m_account) return;
    // A token goes over a secured connection only.
    if (StoredSecurityMode(cmb_Security->ListIndex()) == SecurityMode::None) {
        Warn(*this, MOAuth::NeedsTlsText);
        return;
    }
    const CAccount pending = PendingSignIn();
    if (const std::string problem =
            MOAuth::EndpointsProblem(pending, MOAuth::EndpointsOf(pending));
        !problem.empty()) {
        Warn(*this, problem);
        return;
    }
    const std::string folder = TokenFolder();
    if (folder.empty()) {
        Warn(*this, "The sign-in cannot be stored: the accounts file has no folder.");
        return;
    }
    QPointer<FAccountEdit> self(this);
    m_signingIn = true;
    ShowSignIn();
    const std::optional<OAuthClient::Result> result = OpenSignInWindow(pending, folder);
    if (!self) return;
    m_signingIn = false;
    TakeKeyboardBack(*this);
    if (result && result->code == 0) {
        m_signedInNow = true;
        m_signedInWith = ProviderIdentity(pending);
    }
    ShowSignIn();
    cmd_SignIn->setFocus();
    // A cancel is the user's own doing: nothing to tell.
    if (result && result->code != 0) Warn(*this, MMailCheck::ReportText(result->error));
}

void FAccountEdit::cmb_MailClient_ItemSelect() {
    const std::string name = cmb_MailClient->Text();
    for (const MailProgram& program : m_mailPrograms) {
        if (program.name == name) {
            txt_MailClientEXE->setText(QString::fromStdString(program.command));
            return;
        }
    }
    // "<OTHER>": room for a program path or a web site address.
    txt_MailClientEXE->clear();
}

void FAccountEdit::cmd_Browse_Click() {
    const std::string file = MCDialog::OpenFileDialog(
        this, "Executables|*.exe", "Select Mail Program", GetPlatform().ExecutableFolder());
    if (!file.empty()) txt_MailClientEXE->setText(QString::fromStdString(file));
}

std::string FAccountEdit::UnstorableFields() const {
    // The account's own name keys every field in the file: one the file cannot
    // hold, or that it would write as another account's, would lose them or
    // hand them to that account. (An empty name, which a damaged file can
    // give, is written and read back as it is.)
    if (m_account && !m_account->Name.empty()) {
        if (std::string problem = MAccounts::AccountNameProblem(m_account->Name); !problem.empty()) {
            return problem + " Please rename the account in the accounts manager.";
        }
    }
    // The accounts file holds Windows-1252 text: any other character would come
    // back as "?" (and two names could then collide).
    std::string fields;
    // The mail program's command too: a path that came back with "?" in it
    // would no longer start anything.
    const std::pair<const char*, QLineEdit*> checked[] = {{"user name", txt_Username},
                                                          {"password", txt_Password},
                                                          {"server", txt_ServerHost},
                                                          {"folder", txt_Folder},
                                                          {"mail program", txt_MailClientEXE}};
    for (const auto& [label, field] : checked) {
        if (CodePage::IsRepresentable(field->text().toStdString())) continue;
        if (!fields.empty()) fields += ", ";
        fields += label;
    }
    if (!fields.empty()) {
        return "The " + fields +
               " cannot be stored: the accounts file keeps only characters of the Western "
               "European character set (Windows-1252). Please use other characters.";
    }
    // A carriage return (pasted with a copied line) ends a line of the accounts
    // file: the rest would come back as a line of its own. The password is
    // stored in a form that keeps it.
    const std::pair<const char*, QLineEdit*> lines[] = {{"user name", txt_Username},
                                                        {"server", txt_ServerHost},
                                                        {"folder", txt_Folder},
                                                        {"mail program", txt_MailClientEXE}};
    for (const auto& [label, field] : lines) {
        if (!field->text().contains(QLatin1Char('\r'))) continue;
        if (!fields.empty()) fields += ", ";
        fields += label;
    }
    if (fields.empty()) return {};
    return "The " + fields +
           " cannot be stored: it holds a line break, which the accounts file cannot keep. "
           "Please remove it.";
}

void FAccountEdit::cmd_Save_Click() {
    if (!m_account) {
        close();
        return;
    }
    // Fields the accounts file cannot hold stop the save before anything is
    // asked or stored; the window stays open for the user to correct them.
    if (const std::string problem = UnstorableFields(); !problem.empty()) {
        Warn(*this, problem);
        return;
    }

    QPointer<FAccountEdit> self(this);
    const std::string password = txt_Password->text().toStdString();
    const bool masked = txt_Password->echoMode() == QLineEdit::Password;
    // A field left as it was filled changes no password, even one that came
    // from the keyring meanwhile.
    const bool untouched = password == m_loadedPassword;
    bool store = true;
    if (masked && !untouched && password != m_account->Password) {
        const std::string again = InputBox("Reenter password for verification:", "", true);
        if (!self) return;
        if (again != password) {
            Warn(*this, "Passwords do not match");
            store = false;
        }
    }

    if (store && self) {
        CAccount& account = *m_account;
        const auto server = std::make_tuple(account.ServerType, account.ServerHost,
                                            account.ServerPort, account.Security);
        const std::string trusted = account.CertificateSHA256;
        const auto signIn = std::make_tuple(
            account.Authentication, account.OAuthProvider, account.OAuthAuthorizationUrl,
            account.OAuthTokenUrl, account.OAuthClientId, account.OAuthClientSecret,
            account.OAuthScope);
        account.Username = txt_Username->text().toStdString();
        if (!untouched) account.Password = password;
        const std::string type = cmb_ServerType->Text();
        account.ServerType = type == kHotmail ? ServerKind::Hotmail
                             : type == kPop3  ? ServerKind::POP3
                             : type == kImap  ? ServerKind::IMAP
                                              : ServerKind::None;
        account.ServerHost = txt_ServerHost->text().toStdString();
        const std::string portText = txt_ServerPort->text().toStdString();
        if (const auto port = ParsePort(portText)) {
            account.ServerPort = *port;
        } else {
            Warn(*this, "The port \"" + portText +
                            "\" is not a port number (a whole number such as 110), so it was not "
                            "stored. The account keeps its port " +
                            std::to_string(account.ServerPort) + ".");
        }
        account.MailClient = cmb_MailClient->Text();
        account.MailClientEXE = txt_MailClientEXE->text().toStdString();
        // Kept for every type, like host and port for Hotmail.
        account.Folder = txt_Folder->text().toStdString();
        // Nothing picked (a mode the program does not know): the stored one stays.
        if (cmb_Security->ListIndex() >= 0)
            account.Security = StoredSecurityMode(cmb_Security->ListIndex());
        account.CertificateSHA256 = m_certificate;
        StoreSignIn(account);
        // A new or changed server or sign-in, or a certificate trusted or a
        // sign-in made just now: the refusal the row shows is stale; worth a
        // check once the manager closes.
        const bool moved =
            server != std::make_tuple(account.ServerType, account.ServerHost, account.ServerPort,
                                      account.Security) ||
            signIn != std::make_tuple(account.Authentication, account.OAuthProvider,
                                      account.OAuthAuthorizationUrl, account.OAuthTokenUrl,
                                      account.OAuthClientId, account.OAuthClientSecret,
                                      account.OAuthScope) ||
            (m_signedInNow && account.Authentication == SignInMethod::OAuth2);
        const bool newlyTrusted = !m_certificate.empty() && m_certificate != trusted;
        if ((moved && account.ServerType != ServerKind::None) || newlyTrusted)
            NoteServerChanged(m_account);
    }
    if (self) close();
}

void FAccountEdit::cmd_Cancel_Click() { close(); }

namespace {
std::vector<std::weak_ptr<CAccount>>& ChangedServers() {
    static std::vector<std::weak_ptr<CAccount>> accounts;
    return accounts;
}
}  // namespace

void NoteServerChanged(const std::shared_ptr<CAccount>& account) {
    auto& accounts = ChangedServers();
    for (const auto& known : accounts) {
        if (known.lock() == account) return;
    }
    accounts.push_back(account);
}

std::vector<std::shared_ptr<CAccount>> TakeChangedServers() {
    std::vector<std::shared_ptr<CAccount>> alive;
    for (const auto& known : ChangedServers()) {
        if (auto account = known.lock()) alive.push_back(std::move(account));
    }
    ChangedServers().clear();
    return alive;
}

void OpenAccountEditor(const std::shared_ptr<CAccount>& account) {
    QPointer<FAccountEdit> editor = new FAccountEdit();
    editor->EditAccount(account);
    delete editor.data();
}
