#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/CertificateProbe.h"
#include "ui/dialogs/FOtherProvider.h"

class CAccount;
class ComboBoxEx;
class QLabel;
class QLineEdit;
class QPushButton;
class Titlebar;

// The account editor: the fields of one account in a small borderless modal
// window, written back into that very account on "save". Only "save" and
// "cancel" end it (Escape is "cancel"): it has no default button and no close
// button.
class FAccountEdit final : public QWidget {
    Q_OBJECT

public:
    // Loads the window: the server types and the mail programs registered now.
    FAccountEdit();
    ~FAccountEdit() override;

    // Fills the fields from the account and shows the window modally; returns
    // once "save" or "cancel" has closed it. The window is unloaded then.
    void EditAccount(const std::shared_ptr<CAccount>& account);

    // The window's parts, by their layout names.
    Titlebar* tb = nullptr;
    QLabel* lbl_Username = nullptr;
    QLineEdit* txt_Username = nullptr;
    // How the account logs in: its password or a sign-in with its provider.
    QLabel* lbl_SignIn = nullptr;
    ComboBoxEx* cmb_SignIn = nullptr;
    QPushButton* cmd_Provider = nullptr;  // the "Other provider" window
    // With a provider the password row holds "sign in" and the state instead.
    QLabel* lbl_Password = nullptr;
    QLineEdit* txt_Password = nullptr;
    QPushButton* cmd_SignIn = nullptr;
    QLabel* lbl_SignInState = nullptr;
    QLabel* lbl_ServerType = nullptr;
    ComboBoxEx* cmb_ServerType = nullptr;
    QLabel* lbl_ServerHost = nullptr;
    QLineEdit* txt_ServerHost = nullptr;
    QLabel* lbl_ServerPort = nullptr;
    QLineEdit* txt_ServerPort = nullptr;
    QLabel* lbl_Security = nullptr;
    ComboBoxEx* cmb_Security = nullptr;
    QPushButton* cmd_Certificate = nullptr;
    QLabel* lbl_Folder = nullptr;
    QLineEdit* txt_Folder = nullptr;
    QLabel* lbl_MailClient = nullptr;
    ComboBoxEx* cmb_MailClient = nullptr;
    QLineEdit* txt_MailClientEXE = nullptr;
    QPushButton* cmd_Browse = nullptr;
    QPushButton* cmd_Save = nullptr;
    QPushButton* cmd_Cancel = nullptr;

    // A registered mail program: its name and the command that opens it.
    struct MailProgram {
        std::string name;
        std::string command;
    };
    const std::vector<MailProgram>& MailPrograms() const { return m_mailPrograms; }
    // The fingerprint "save" will store (set by the trust step).
    const std::string& PendingCertificate() const { return m_certificate; }

    // The server's certificate fetched for the trust step; tests put their own
    // in place of the network probe.
    using CertificateFetcher =
        std::function<CertificateInfo(const std::string& host, std::int32_t port,
                                      SecurityMode security, CertificateProbe::Protocol protocol)>;
    static void SetCertificateFetcher(CertificateFetcher fetcher);

private:
    void BuildLayout();
    void Form_Load();
    void cmb_ServerType_ItemSelect();
    void cmb_MailClient_ItemSelect();
    void cmb_Security_ItemSelect();
    void cmb_SignIn_ItemSelect();
    void cmd_Provider_Click();
    void cmd_SignIn_Click();
    // The "Other provider" window on the settings of that pick; true when
    // "ok" closed it.
    bool EditProviderSettings(int pick);
    // The sign-in list follows the server type: Hotmail logs in with its
    // password alone.
    void FollowServerType();
    // The password row or the sign-in row, and the sign-in state.
    void ShowSignIn();
    // A provider's mail server, for an account that names none yet.
    void FillProviderServer(const MOAuth::BuiltInProvider& provider);
    // Puts the sign-in the window shows into the account.
    void StoreSignIn(CAccount& account) const;
    // The account as the window's fields now describe its sign-in.
    CAccount PendingSignIn() const;
    void cmd_Certificate_Click();
    // Security row and certificate button follow the server type and the mode.
    void EnableSecurity();
    // The port that goes with the server type and the security mode, where
    // the port is one of the usual ones; a port of the user's own stays.
    void MatchPort();
    void cmd_Browse_Click();
    void cmd_Save_Click();
    void cmd_Cancel_Click();
    // The reason the fields cannot be stored as they are; empty when they can.
    std::string UnstorableFields() const;

    std::shared_ptr<CAccount> m_account;
    // The password the field was filled with: one that arrives from the desktop
    // keyring while the window is open must not be replaced by the empty field.
    std::string m_loadedPassword;
    // The fingerprint to store with the account on "save" (the trust step's result).
    std::string m_certificate;
    // Filling the fields from the account: a pick there is no user's pick.
    bool m_filling = false;
    bool m_probing = false;
    std::vector<MailProgram> m_mailPrograms;
    // The sign-in the user picked (the list shows "Password" while the type
    // is Hotmail); -1 for a method or provider the program does not know,
    // which "save" keeps.
    int m_signInPick = -1;
    // Changing the list from code: no user's pick.
    bool m_showingSignIn = false;
    // The provider settings of each provider in the list (Google, Microsoft,
    // Other provider), so that trying one does not hand its addresses to another.
    std::vector<ProviderSettings> m_providerSettings;  // by pick - 1
    bool m_signingIn = false;
    bool m_signedInNow = false;
    // The provider the stored tokens came from (its addresses and client id),
    // read once: tokens of one provider do not sign in with another.
    std::optional<std::string> m_signedInWith;
    bool m_tokensRead = false;
};

// Opens a fresh editor on the account and returns once it has closed.
void OpenAccountEditor(const std::shared_ptr<CAccount>& account);

// The accounts that "save" gave a new or changed server (type, host, port,
// security), or a certificate trusted just now, since the last call: each
// once, in the order first saved, without the accounts deleted meanwhile.
std::vector<std::shared_ptr<CAccount>> TakeChangedServers();
// Adds an account to that list (the editor's "save" does).
void NoteServerChanged(const std::shared_ptr<CAccount>& account);
