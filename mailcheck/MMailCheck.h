#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/AccountKinds.h"
#include "core/MOAuth.h"

// Codes and texts shared by the mail check front and its checkers.
namespace MMailCheck {

// What the last report of a check was (CMailCheck::LastEvent).
inline constexpr std::int32_t LastEventNone = 0;
inline constexpr std::int32_t LastEventError = 1;
inline constexpr std::int32_t LastEventStatus = 2;

// Error codes with a table text. Socket errors carry the socket's own number.
inline constexpr std::int32_t ErrorNone = 0;             // "No Error"
inline constexpr std::int32_t ErrorNoServerType = 1;     // "No Server Type"
inline constexpr std::int32_t ErrorNoServerHost = 2;     // "No Server Host"
inline constexpr std::int32_t ErrorNoServerPort = 3;     // "No Server Port"
inline constexpr std::int32_t ErrorNoUsername = 4;       // "No Username"
inline constexpr std::int32_t ErrorNoPassword = 5;       // "No Password"
inline constexpr std::int32_t ErrorNoSocket = 6;         // "No Socket"
inline constexpr std::int32_t ErrorInvalidPassword = 7;  // "Invalid Password"
inline constexpr std::int32_t ErrorNotConnected = 8;     // (no text)
inline constexpr std::int32_t ErrorUnknown = -1;         // "Unknown Error"

// Error codes without a table text: their reports always carry a description.
// A user name or password that would break the command line (CR or LF).
inline constexpr std::int32_t ErrorUnsafeLogin = 20;
// A server reply the checker cannot read a result from.
inline constexpr std::int32_t ErrorBadReply = 21;
// The account asks for an upgrade in place (STLS, STARTTLS) that the server
// refused or does not offer; nothing was sent in the clear.
inline constexpr std::int32_t ErrorNoSecureConnection = 22;
// The connection should be secure but does not report itself encrypted:
// no credential is sent over it.
inline constexpr std::int32_t ErrorNotSecure = 23;
// The account's security settings cannot be used (an unknown mode, a trusted
// fingerprint that is no SHA-256 fingerprint); nothing was sent.
inline constexpr std::int32_t ErrorBadSecurity = 24;
// A server type this program has no checker for.
inline constexpr std::int32_t ErrorUnknownServerType = 25;
// The server offers no way to log in that this program speaks (or none on
// an unencrypted connection); nothing was sent.
inline constexpr std::int32_t ErrorNoLoginMethod = 26;
// The server closed (or reset) the connection before the check had its answer.
inline constexpr std::int32_t ErrorServerClosed = 27;
inline constexpr const char* ServerClosedText = "The server closed the connection";
// A certificate is trusted for the account, whose security is None: the
// login would go out in the clear to a server the user meant to check by its
// certificate. Refused before connecting.
inline constexpr std::int32_t ErrorPinWithoutTls = 28;
// Sign-in with the provider (SignInMethod::OAuth2). The account has no token:
// the report names it ("Not signed in: … --sign-in <account name>").
inline constexpr std::int32_t ErrorNotSignedIn = 29;
// The provider refused the refresh token (invalid_grant): the sign-in was
// revoked or has expired.
inline constexpr std::int32_t ErrorSignInRevoked = 30;
// A token would go over a connection in the clear; nothing was sent.
inline constexpr std::int32_t ErrorSignInNeedsTls = 31;
// The provider refused a request for another reason, or cannot be reached;
// the report carries the provider's own text.
inline constexpr std::int32_t ErrorSignInRefused = 32;
// An Authentication value other than 0 and 1.
inline constexpr std::int32_t ErrorUnknownSignInMethod = 33;
// The mail server refused the token; the report carries the server's text.
// The caller refreshes the token once and checks once more.
inline constexpr std::int32_t ErrorTokenRefused = 34;

// Status codes.
inline constexpr std::int32_t StatusUnknown = -1;             // "Unknown status"
inline constexpr std::int32_t StatusConnecting = 1;           // "Connecting"
inline constexpr std::int32_t StatusSecuring = 2;             // "Securing Connection"
inline constexpr std::int32_t StatusSuccess = 99;             // "Success"
inline constexpr std::int32_t StatusSendingUsername = 101;    // "Sending Username"
inline constexpr std::int32_t StatusSendingPassword = 102;    // "Sending Password"
inline constexpr std::int32_t StatusRetrievingCount = 103;    // "Retrieving Message Count"
inline constexpr std::int32_t StatusLoggingOut = 104;         // "Logging out"
inline constexpr std::int32_t StatusLoggingIn = 105;          // "Logging in"
inline constexpr std::int32_t StatusSendingLogin = 201;       // "Sending Login"
inline constexpr std::int32_t StatusFindingServer = 202;      // "Finding Server"
inline constexpr std::int32_t StatusRequestingMailbox = 203;  // "Requesting Mailbox"
inline constexpr std::int32_t StatusProcessingMailbox = 204;  // "Processing Mailbox"

// Text of an error code; empty for a code without a table text.
std::string GetErrorDescription(std::int32_t code);
// Text of a status code; empty for an unknown code.
std::string GetStatusDescription(std::int32_t code);

// The account's security mode and trusted fingerprint as a checker uses
// them: ErrorNone with the fingerprint normalized into `pin` (empty for
// none), or the error code (ErrorBadSecurity, ErrorPinWithoutTls) with the
// report's text in `problem`. Settings that cannot be honoured end a check
// before anything is sent: guessing would mean the clear, or a certificate
// the user never chose.
std::int32_t ReadSecurity(SecurityMode mode, const std::string& certificate, std::string& pin,
                          std::string& problem);

// The text with leading and trailing spaces (only spaces) removed.
std::string TrimSpaces(const std::string& text);

// At most this many characters of what a server (a certificate, the system)
// said reach a row, the notification, the terminal or the JSON.
inline constexpr std::size_t MaxReportChars = 300;
// The program's own closing words of a report (the way out: what to do
// about it) may be this long and still stand whole.
inline constexpr std::size_t MaxOwnWordsChars = 300;
// Between what came from outside and the program's own closing words.
inline constexpr char OwnWordsMark = '\x1F';
// A report text of what came from outside (a server's reply, a
// certificate's names, with the program's words around them) followed by the
// program's own closing words, which ReportText never cuts.
std::string WithOwnWords(const std::string& text, const std::string& ownWords);
// A report's description as it may be shown: every run of control characters
// (C0, DEL, C1: line breaks, NUL, terminal escapes) becomes one space, and a
// text longer than MaxReportChars is cut at a character and ends in "…"
// (that part at most MaxReportChars characters). Closing words joined by
// WithOwnWords follow whole (after the last OwnWordsMark, up to
// MaxOwnWordsChars characters; longer ones count as outside text, so a mark
// a server sent gains it at most that much). Server replies, certificate
// names and socket texts all pass here (the front applies it once to every
// report); well-formed UTF-8 stays well-formed.
std::string ReportText(const std::string& text);

// Whether a login field or host name holds NUL, CR or LF: sent, it would cut
// the value or end a command line early (and let the rest run as commands).
bool HoldsUnsafeCharacter(const std::string& text);

// The refusal for the first of the user name, password and host (a null host:
// not looked at) that holds NUL, CR or LF; empty when all three are safe.
std::string UnsafeLoginText(const std::string& username, const std::string& password,
                            const std::string* host);

}  // namespace MMailCheck
