#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "core/MOAuth.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Titlebar;

// What an account states of its sign-in provider, over the built-in one's
// values or in place of them: the OAuth… keys of the accounts file.
struct ProviderSettings {
    std::string authorizationUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;
    std::string scope;

    bool operator==(const ProviderSettings&) const = default;
};

// The "Other provider" window: the addresses, client id, client secret and
// scope of a sign-in provider, in a small borderless modal window. For a
// built-in provider the fields stand over its values (an empty one keeps the
// provider's own, shown greyed in it); for any other provider they describe
// it. Changes nothing by itself: the caller takes Settings once "ok" closed it.
// Return is "ok", Escape "cancel".
class FOtherProvider final : public QWidget {
    Q_OBJECT

public:
    // `builtIn`: the provider the fields stand over, or null for a provider of
    // the user's own.
    FOtherProvider(const ProviderSettings& settings, const MOAuth::BuiltInProvider* builtIn);
    ~FOtherProvider() override;

    // Shows the window modally; true once "ok" closed it with fields that can
    // be stored, false for "cancel" (or Escape).
    bool Ask();
    const ProviderSettings& Settings() const { return m_settings; }

    Titlebar* tb = nullptr;
    QLabel* lbl_Note = nullptr;
    QLabel* lbl_AuthorizationUrl = nullptr;
    QLineEdit* txt_AuthorizationUrl = nullptr;
    QLabel* lbl_TokenUrl = nullptr;
    QLineEdit* txt_TokenUrl = nullptr;
    QLabel* lbl_ClientId = nullptr;
    QLineEdit* txt_ClientId = nullptr;
    QLabel* lbl_ClientSecret = nullptr;
    QLineEdit* txt_ClientSecret = nullptr;
    QLabel* lbl_Scope = nullptr;
    QLineEdit* txt_Scope = nullptr;
    QPushButton* cmd_OK = nullptr;
    QPushButton* cmd_Cancel = nullptr;

private:
    void BuildLayout();
    void cmd_OK_Click();
    // Why the fields cannot be taken as they are; empty when they can.
    std::string Problem() const;

    ProviderSettings m_settings;
    const MOAuth::BuiltInProvider* m_builtIn = nullptr;
    bool m_accepted = false;
};

// What the note at the top of the window says for that provider (and the
// client id the user has given so far).
std::string ProviderNote(const MOAuth::BuiltInProvider* builtIn, const std::string& clientId);

// Opens the window on the settings; the settings to keep once "ok" closed it,
// nothing when it was cancelled.
std::optional<ProviderSettings> OpenOtherProviderWindow(const ProviderSettings& settings,
                                                        const MOAuth::BuiltInProvider* builtIn);
