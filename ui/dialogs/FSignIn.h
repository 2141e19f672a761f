#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "core/CAccount.h"
#include "platform/core/OAuthClient.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Titlebar;

// The wait for one sign-in with the provider: a small borderless modal window
// that shows the address sent to the browser (selected, for copying) while the
// sign-in runs, with "copy" and "cancel". Events go on meanwhile (the checks,
// the tray); it closes by itself when the sign-in has ended. Escape is
// "cancel", which ends the sign-in and stores nothing.
class FSignIn final : public QWidget {
    Q_OBJECT

public:
    // `folder`: the accounts file's, where the token store lives.
    FSignIn(const CAccount& account, const std::string& folder);
    ~FSignIn() override;

    // Runs the sign-in with the window shown; returns once it has ended: how
    // it ended, or nothing when the user cancelled it.
    std::optional<OAuthClient::Result> Run();

    Titlebar* tb = nullptr;
    QLabel* lbl_Prompt = nullptr;
    QLineEdit* txt_Address = nullptr;
    QPushButton* cmd_Copy = nullptr;
    QPushButton* cmd_Cancel = nullptr;

private:
    void cmd_Copy_Click();
    void cmd_Cancel_Click();

    OAuthClient::SignIn* m_signIn = nullptr;
    std::optional<OAuthClient::Result> m_result;
};

// Signs the account in through the window; how it ended, or nothing when the
// user cancelled.
std::optional<OAuthClient::Result> OpenSignInWindow(const CAccount& account,
                                                    const std::string& folder);
