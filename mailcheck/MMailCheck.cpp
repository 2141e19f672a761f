#include "mailcheck/MMailCheck.h"

#include "core/AccountSecurity.h"

namespace MMailCheck {

std::string GetErrorDescription(std::int32_t code) {
    switch (code) {
        case ErrorNone:
            return "No Error";
        case ErrorNoServerType:
            return "No Server Type";
        case ErrorNoServerHost:
            return "No Server Host";
        case ErrorNoServerPort:
            return "No Server Port";
        case ErrorNoUsername:
            return "No Username";
        case ErrorNoPassword:
            return "No Password";
        case ErrorNoSocket:
            return "No Socket";
        case ErrorInvalidPassword:
            return "Invalid Password";
        case ErrorUnknown:
            return "Unknown Error";
        default:
            return std::string();
    }
}

std::string GetStatusDescription(std::int32_t code) {
    switch (code) {
        case StatusUnknown:
            return "Unknown status";
        case StatusConnecting:
            return "Connecting";
        case StatusSecuring:
            return "Securing Connection";
        case StatusSuccess:
            return "Success";
        case StatusSendingUsername:
            return "Sending Username";
        case StatusSendingPassword:
            return "Sending Password";
        case StatusRetrievingCount:
            return "Retrieving Message Count";
        case StatusLoggingOut:
            return "Logging out";
        case StatusLoggingIn:
            return "Logging in";
        case StatusSendingLogin:
            return "Sending Login";
        case StatusFindingServer:
            return "Finding Server";
        case StatusRequestingMailbox:
            return "Requesting Mailbox";
        case StatusProcessingMailbox:
            return "Processing Mailbox";
        default:
            return std::string();
    }
}

bool ReadSecurity(std::int32_t mode, const std::string& certificate, std::string& pin,
                  std::string& problem) {
    pin.clear();
    if (!AccountSecurity::IsKnownSecurity(mode)) {
        problem = "The account's security setting (" + std::to_string(mode) +
                  ") is not one of None, TLS or STARTTLS; nothing was sent";
        return false;
    }
    if (certificate.empty()) return true;
    const auto normal = AccountSecurity::NormalizeFingerprint(certificate);
    if (!normal) {
        problem =
            "The trusted certificate stored for the account is not a SHA-256 fingerprint (64 "
            "hexadecimal digits); nothing was sent";
        return false;
    }
    pin = *normal;
    return true;
}

std::string TrimSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace MMailCheck
