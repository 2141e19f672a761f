// The Secret Service keyring itself against GNOME Keyring on a private session
// bus: exact bytes, replacing, removing, answers only from the event loop, a
// keyring that goes with a request out, a locked keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "KeyringSession.h"
#include "platform/SecretKeyring.h"
#include "support/Peers.h"
#include "support/QtTestSupport.h"

using TestSupport::KeyringSession;

namespace {

struct Answered {
    std::optional<KeyringStatus> status;
    std::string password;
};

// Processes events until the answer came (at most 20 s).
bool WaitFor(const Answered& answer) {
    QElapsedTimer clock;
    clock.start();
    while (!answer.status && clock.elapsed() < 20000) TestSupport::Pump(10);
    return answer.status.has_value();
}

class SecretKeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!KeyringSession::MissingTools().empty()) return;
        s_session = std::make_unique<KeyringSession>();
        s_started = s_session->Start(true, &s_why);
        // This process talks to that bus only (GLib keeps its first connection).
        setenv("DBUS_SESSION_BUS_ADDRESS",
               s_session->Environment().value("DBUS_SESSION_BUS_ADDRESS").toLocal8Bit().constData(),
               1);
    }
    static void TearDownTestSuite() {
        // The bus goes before the process: GLib must not take that for a reason to end it.
        secret_service_disconnect();
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        s_session.reset();
    }
    void SetUp() override {
        const std::string missing = KeyringSession::MissingTools();
        if (!missing.empty()) OMBREL_SKIP_MISSING_PEER() << "keyring tools missing: " << missing;
        ASSERT_TRUE(s_started) << s_why;
    }

    Answered Store(const std::string& account, const std::string& password) {
        Answered answer;
        keyring.Store(account, password, [&answer](KeyringStatus s) { answer.status = s; });
        EXPECT_FALSE(answer.status) << "answered inside the call";
        EXPECT_TRUE(WaitFor(answer));
        return answer;
    }
    Answered Read(const std::string& account) {
        Answered answer;
        keyring.Read(account, [&answer](KeyringStatus s, const std::string& p) {
            answer.status = s;
            answer.password = p;
        });
        EXPECT_FALSE(answer.status) << "answered inside the call";
        EXPECT_TRUE(WaitFor(answer));
        return answer;
    }
    Answered Remove(const std::string& account) {
        Answered answer;
        keyring.Remove(account, [&answer](KeyringStatus s) { answer.status = s; });
        EXPECT_FALSE(answer.status) << "answered inside the call";
        EXPECT_TRUE(WaitFor(answer));
        return answer;
    }

    static inline std::unique_ptr<KeyringSession> s_session;
    static inline bool s_started = false;
    static inline std::string s_why;
    SecretKeyring keyring;
};

TEST_F(SecretKeyringTest, KeepsEveryByteReplacesAndRemoves) {
    const std::string password("p\0w \xC3\xA9=\r\n", 9);
    EXPECT_EQ(Store("Home box", password).status, KeyringStatus::Ok);
    const Answered read = Read("Home box");
    EXPECT_EQ(read.status, KeyringStatus::Ok);
    EXPECT_EQ(read.password, password);
    const auto items = s_session->Items();
    ASSERT_EQ(items.count("Home box"), 1u);
    EXPECT_EQ(items.at("Home box").label, "Ombrel: Home box");

    // One item per account: a second store replaces it; other accounts are apart.
    EXPECT_EQ(Store("Home box", "second").status, KeyringStatus::Ok);
    EXPECT_EQ(Store("Home", "other").status, KeyringStatus::Ok);
    EXPECT_EQ(Read("Home box").password, "second");
    EXPECT_EQ(Read("Home").password, "other");
    EXPECT_EQ(s_session->Items().size(), 2u);

    EXPECT_EQ(Remove("Home box").status, KeyringStatus::Ok);
    EXPECT_EQ(Read("Home box").status, KeyringStatus::NotFound);
    EXPECT_EQ(Remove("Home box").status, KeyringStatus::NotFound);
    EXPECT_EQ(Read("Home").password, "other");
    EXPECT_EQ(Remove("Home").status, KeyringStatus::Ok);
}

TEST_F(SecretKeyringTest, AnItemOfAnotherProgramIsNotOurs) {
    // Same attribute, another schema: never read, never removed.
    ASSERT_EQ(s_session->Run("secret-tool", {"store", "--label=other", "account", "Shared"}, nullptr,
                             nullptr, "theirs"),
              0);
    EXPECT_EQ(Read("Shared").status, KeyringStatus::NotFound);
    EXPECT_EQ(Remove("Shared").status, KeyringStatus::NotFound);
    std::string out;
    s_session->Run("secret-tool", {"lookup", "account", "Shared"}, &out);
    EXPECT_EQ(out, "theirs");
}

TEST_F(SecretKeyringTest, AKeyringThatGoesWithARequestOutAnswersNobody) {
    bool answered = false;
    {
        SecretKeyring gone;
        gone.Store("Gone", "pw", [&answered](KeyringStatus) { answered = true; });
    }
    TestSupport::Pump(500);
    EXPECT_FALSE(answered);
}

// Last: nothing here unlocks the keyring again.
TEST_F(SecretKeyringTest, ZLockedKeyringAnswersLocked) {
    ASSERT_EQ(Store("Kept", "pw").status, KeyringStatus::Ok);
    ASSERT_TRUE(s_session->Lock());
    // No prompt can be shown on this session: the unlock is dismissed.
    EXPECT_EQ(Read("Kept").status, KeyringStatus::Locked);
    EXPECT_EQ(Store("New", "pw").status, KeyringStatus::Locked);
}

}  // namespace
