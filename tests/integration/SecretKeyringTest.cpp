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
#include "platform/keyring/SecretKeyring.h"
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

    Answered Store(const KeyringAttributes& item, const std::string& password,
                   const std::string& label = "Ombrel: test") {
        Answered answer;
        keyring.Store(item, label, password, [&answer](KeyringStatus s) { answer.status = s; });
        EXPECT_FALSE(answer.status) << "answered inside the call";
        EXPECT_TRUE(WaitFor(answer));
        return answer;
    }
    Answered Read(const KeyringAttributes& item) {
        Answered answer;
        keyring.Read(item, [&answer](KeyringStatus s, const std::string& p) {
            answer.status = s;
            answer.password = p;
        });
        EXPECT_FALSE(answer.status) << "answered inside the call";
        EXPECT_TRUE(WaitFor(answer));
        return answer;
    }
    Answered Remove(const KeyringAttributes& item) {
        Answered answer;
        keyring.Remove(item, [&answer](KeyringStatus s) { answer.status = s; });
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
    const KeyringAttributes home = PasswordItem("Home box", "me", "imap.example");
    const KeyringAttributes other = PasswordItem("Home", "me", "imap.example");
    const std::string password("p\0w \xC3\xA9=\r\n", 9);
    EXPECT_EQ(Store(home, password, "Ombrel: Home box").status, KeyringStatus::Ok);
    const Answered read = Read(home);
    EXPECT_EQ(read.status, KeyringStatus::Ok);
    EXPECT_EQ(read.password, password);
    const auto items = s_session->Items();
    ASSERT_EQ(items.count("Home box me@imap.example"), 1u);
    EXPECT_EQ(items.at("Home box me@imap.example").label, "Ombrel: Home box");
    EXPECT_EQ(items.at("Home box me@imap.example").attributes, home);

    // One item per account: a second store replaces it; other accounts are apart.
    EXPECT_EQ(Store(home, "second").status, KeyringStatus::Ok);
    EXPECT_EQ(Store(other, "other").status, KeyringStatus::Ok);
    EXPECT_EQ(Read(home).password, "second");
    EXPECT_EQ(Read(other).password, "other");
    EXPECT_EQ(s_session->Items().size(), 2u);

    EXPECT_EQ(Remove(home).status, KeyringStatus::Ok);
    EXPECT_EQ(Read(home).status, KeyringStatus::NotFound);
    EXPECT_EQ(Remove(home).status, KeyringStatus::NotFound);
    EXPECT_EQ(Read(other).password, "other");
    EXPECT_EQ(Remove(other).status, KeyringStatus::Ok);
}

// An item is found by exactly its attributes: the account's item of another
// kind (one more attribute) and its item from an earlier version (one fewer) are never read,
// replaced or removed in its place, although the service itself matches them.
TEST_F(SecretKeyringTest, ItemsAreFoundByExactlyTheirAttributes) {
    const KeyringAttributes password = PasswordItem("Work", "me", "imap.example");
    KeyringAttributes token = password;
    token["kind"] = "oauth-refresh";
    const KeyringAttributes old = NameOnlyItem("Work");
    ASSERT_EQ(Store(token, "TOKEN").status, KeyringStatus::Ok);
    ASSERT_EQ(Store(old, "OLD").status, KeyringStatus::Ok);
    EXPECT_EQ(Read(password).status, KeyringStatus::NotFound);
    EXPECT_EQ(Remove(password).status, KeyringStatus::NotFound);
    ASSERT_EQ(Store(password, "PASS").status, KeyringStatus::Ok);
    ASSERT_EQ(Store(password, "PASS2").status, KeyringStatus::Ok);
    EXPECT_EQ(s_session->Items().size(), 3u);
    EXPECT_EQ(Read(password).password, "PASS2");
    EXPECT_EQ(Read(token).password, "TOKEN");
    EXPECT_EQ(Read(old).password, "OLD");
    // Another login or host is another item.
    EXPECT_EQ(Read(PasswordItem("Work", "me", "evil.example")).status, KeyringStatus::NotFound);
    EXPECT_EQ(Read(PasswordItem("Work", "you", "imap.example")).status, KeyringStatus::NotFound);

    EXPECT_EQ(Remove(password).status, KeyringStatus::Ok);
    EXPECT_EQ(Read(token).password, "TOKEN");
    EXPECT_EQ(Read(old).password, "OLD");
    EXPECT_EQ(Remove(old).status, KeyringStatus::Ok);
    EXPECT_EQ(Read(token).password, "TOKEN");
    EXPECT_EQ(Remove(token).status, KeyringStatus::Ok);
    EXPECT_TRUE(s_session->Items().empty());
}

TEST_F(SecretKeyringTest, AnItemOfAnotherProgramIsNotOurs) {
    // Same attribute, another schema: never read, never removed.
    ASSERT_EQ(s_session->Run("secret-tool", {"store", "--label=other", "account", "Shared"}, nullptr,
                             nullptr, "theirs"),
              0);
    EXPECT_EQ(Read(NameOnlyItem("Shared")).status, KeyringStatus::NotFound);
    EXPECT_EQ(Remove(NameOnlyItem("Shared")).status, KeyringStatus::NotFound);
    std::string out;
    s_session->Run("secret-tool", {"lookup", "account", "Shared"}, &out);
    EXPECT_EQ(out, "theirs");
}

TEST_F(SecretKeyringTest, AKeyringThatGoesWithARequestOutAnswersNobody) {
    bool answered = false;
    {
        SecretKeyring gone;
        gone.Store(PasswordItem("Gone", "u", "h"), "Ombrel: Gone", "pw",
                   [&answered](KeyringStatus) { answered = true; });
    }
    TestSupport::Pump(500);
    EXPECT_FALSE(answered);
}

// Last: nothing here unlocks the keyring again.
TEST_F(SecretKeyringTest, ZLockedKeyringAnswersLocked) {
    ASSERT_EQ(Store(PasswordItem("Kept", "u", "h"), "pw").status, KeyringStatus::Ok);
    ASSERT_TRUE(s_session->Lock());
    // No prompt can be shown on this session: the unlock is dismissed.
    EXPECT_EQ(Read(PasswordItem("Kept", "u", "h")).status, KeyringStatus::Locked);
    EXPECT_EQ(Store(PasswordItem("New", "u", "h"), "pw").status, KeyringStatus::Locked);
}

}  // namespace
