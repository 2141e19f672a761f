#pragma once

#include <cstdint>
#include <string>

#include "core/AccountKinds.h"

// What a server presents as its certificate now, fetched for the user to look
// at before trusting it. The probe logs in to nothing: it opens the connection
// as the account would (TLS from the first byte, or POP3's STLS or IMAP's
// STARTTLS), takes the certificate from the handshake and closes.
struct CertificateInfo {
    bool fetched = false;
    std::string error;        // why nothing was fetched (with fetched false)
    std::string subject;      // "CN, O" of the server's certificate
    std::string issuer;       // "CN, O" of who signed it
    std::string validFrom;    // "YYYY-MM-DD HH:MM UTC"
    std::string validUntil;
    std::string sha256;       // 64 upper-case hex digits
    // What the system's checks say of it; empty when they accept it.
    std::string problems;
};

namespace CertificateProbe {

// How an upgrade in place is asked for.
enum class Protocol { Pop3, Imap };

// Fetches the certificate of host:port (SecurityMode::Tls or StartTls),
// processing events meanwhile (no frozen window), for at most `timeoutMs`.
CertificateInfo Fetch(const std::string& host, std::int32_t port, SecurityMode security,
                      int timeoutMs = 15000, Protocol protocol = Protocol::Pop3);

}  // namespace CertificateProbe
