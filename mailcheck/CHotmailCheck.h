#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Event.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

// Reads the count of new messages of a Hotmail web mailbox: posts the login
// form, follows the redirect, collects the cookies, and reads the count from
// the mailbox page. Scans the received text line by line for fixed markers.
// Serves one check; reports through StatusEvent and ErrorEvent.
class CHotmailCheck final : public MailChecker {
public:
    static constexpr std::size_t MaxCookies = 7;

    CHotmailCheck() = default;
    CHotmailCheck(const CHotmailCheck&) = delete;
    CHotmailCheck& operator=(const CHotmailCheck&) = delete;
    ~CHotmailCheck() override = default;

    // Assigning trims leading and trailing spaces.
    const std::string& Username() const { return m_Username; }
    void SetUsername(const std::string& value);
    const std::string& Password() const { return m_Password; }
    void SetPassword(const std::string& value);
    SocketControl* Socket() const override { return m_Socket; }
    // Same as AttachSocket; null detaches.
    void SetSocket(SocketControl* socket) override;
    std::int16_t NewMessages() const override { return m_NewMessages; }

    // Stores both unchanged (no trimming).
    void SetLogin(const std::string& username, const std::string& password) override;
    // Validates and opens the first connection; returns at once.
    void Execute() override;
    // Closes the socket; reports nothing.
    void Cancel() override;

    // The request of a stage (0 login, 1 redirect, 2 mailbox) as sent.
    std::string BuildRequest(int stage) const;
    // application/x-www-form-urlencoded form of a text (its Windows-1252 bytes).
    static std::string FormEncode(const std::string& text);

private:
    void RaiseStatus(std::int32_t code, const std::string& description);
    void RaiseError(std::int32_t code, const std::string& description);
    void ResetSocket();

    void Socket_Connect();
    void Socket_DataArrival(std::int32_t bytesTotal);
    void Socket_Error(std::int16_t number, const std::string& description);
    void Socket_Close();
    void HandleLines(const std::vector<std::string>& lines);
    // Closes and connects again (same host, port 80) for the next request.
    void Reconnect();
    std::vector<std::string> TakeCompleteLines();
    // Each returns false when the rest of the arrival is not to be handled.
    bool HandleLoginLine(const std::string& line, std::int16_t& nextStage);
    bool HandleRedirectLine(const std::string& line, std::int16_t& nextStage);
    bool HandleMailboxLine(const std::string& line);
    void ReadMessageCount();

    std::string m_Username;
    std::string m_Password;
    std::int16_t m_NewMessages = 0;
    std::int16_t m_Stage = 0;
    std::string m_Host;
    std::string m_Path;
    std::array<std::string, MaxCookies> m_Cookies;
    std::int16_t m_CookieCount = 0;
    bool m_Capturing = false;
    std::int16_t m_CapturedLines = 0;
    std::string m_MailboxText;
    SocketControl* m_Socket = nullptr;
    Event<>::Subscription m_ConnectSub;
    Event<std::int32_t>::Subscription m_DataArrivalSub;
    Event<std::int16_t, const std::string&>::Subscription m_ErrorSub;
    Event<>::Subscription m_CloseSub;
    bool m_Canceled = false;
    // An error was reported or the count read: nothing more is listened to.
    bool m_Finished = false;
    std::int64_t m_Connects = 0;  // connections opened for the next request
};
