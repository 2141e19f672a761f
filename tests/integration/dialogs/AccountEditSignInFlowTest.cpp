// "sign in" in the account editor end to end: the tests' own provider
// (authorization with PKCE and state, token endpoint) and a stand-in browser
// that follows its redirect back to the editor's listener, as a user who
// signs in at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "DialogDriver.h"
#include "DialogFixture.h"
#include "core/AccountSecurity.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "integration/ProviderSimulator.h"
#include "support/TempDir.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FOtherProvider.h"

namespace {

constexpr const char* kClient = "ombrel-editor-client";
constexpr const char* kUser = "sam";

class EditorSignIn : public DialogTest {
protected:
    EditorSignIn() {
        m_platform.executableFolder = m_dir.Path().string();
        MAccounts::LoadAccounts();
    }
    ~EditorSignIn() override { TakeChangedServers(); }

    TestSupport::TempDir m_dir;
    DialogDriver m_driver;
};

TEST_F(EditorSignIn, SignInEndsSignedInWithTheTokensStored) {
    TestSupport::ProviderSimulator provider(kClient, kUser);
    // The address opens in the stand-in browser.
    m_platform.onOpenAddress = [](const std::string& address) {
        return QProcess::startDetached(QStringLiteral(OMBREL_STAND_IN_BROWSER),
                                       {QString::fromStdString(address)});
    };
    auto account = MAccounts::FindAccount("work", true);
    account->ServerType = ServerKind::IMAP;
    account->ServerHost = "127.0.0.1";
    account->ServerPort = 993;
    account->Security = SecurityMode::Tls;
    account->Username = kUser;

    std::string before, after, windows;
    m_driver.Then(QStringLiteral("FAccountEdit"), [&](QWidget& window) {
        auto& editor = static_cast<FAccountEdit&>(window);
        // A provider of its own, set up in the "Other provider" window.
        m_driver.Then(QStringLiteral("FOtherProvider"), [&](QWidget& other) {
            auto& fields = static_cast<FOtherProvider&>(other);
            fields.txt_AuthorizationUrl->setText(
                QString::fromStdString(provider.Url("/authorize")));
            fields.txt_TokenUrl->setText(QString::fromStdString(provider.Url("/token")));
            fields.txt_ClientId->setText(QString::fromLatin1(kClient));
            QTest::mouseClick(fields.cmd_OK, Qt::LeftButton);
        });
        editor.cmb_SignIn->SetListIndex(editor.cmb_SignIn->ListCount() - 1);
        QApplication::processEvents();
        before = editor.lbl_SignInState->text().toStdString();
        // The wait for the browser shows while the sign-in runs, and goes by itself.
        m_driver.Then(QStringLiteral("FSignIn"),
                      [&](QWidget& wait) { windows += wait.accessibleName().toStdString(); });
        QTest::mouseClick(editor.cmd_SignIn, Qt::LeftButton);
        after = editor.lbl_SignInState->text().toStdString();
        QTest::mouseClick(editor.cmd_Save, Qt::LeftButton);
    });
    OpenAccountEditor(account);
    EXPECT_TRUE(m_driver.Done());

    EXPECT_EQ(before, "not signed in");
    EXPECT_EQ(after, "signed in");
    EXPECT_EQ(windows, "Sign in: work");
    EXPECT_TRUE(m_platform.messageBoxes.empty())
        << m_platform.messageBoxes.front().text << "; provider: " << provider.Problems();
    EXPECT_EQ(provider.Problems(), "");
    EXPECT_EQ(provider.Authorizations(), 1);
    EXPECT_EQ(provider.CodeExchanges(), 1);
    // Stored through the token store, under the account's name.
    const auto tokens = MOAuthTokens::Load(m_dir.Path().string() + "/", "work");
    ASSERT_TRUE(tokens.has_value());
    EXPECT_TRUE(provider.IssuedTokens().count(tokens->refreshToken));
    EXPECT_TRUE(provider.IssuedTokens().count(tokens->accessToken));
    EXPECT_EQ(account->Authentication, SignInMethod::OAuth2);
    EXPECT_EQ(account->OAuthTokenUrl, provider.Url("/token"));
    // Signed in just now: worth a check once the manager closes.
    EXPECT_EQ(TakeChangedServers().size(), 1u);
}

}  // namespace
