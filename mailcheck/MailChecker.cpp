/*
 * Makes a fresh checker for each of the three server types it knows; any other value gives null,
 * which the caller must test before using the result.
 */
#include "mailcheck/MailChecker.h"

#include "mailcheck/CHotmailCheck.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/CPOP3Check.h"
#include "mailcheck/MMailCheck.h"

std::unique_ptr<MailChecker> CreateMailChecker(ServerKind serverType) {
    switch (serverType) {
        case ServerKind::POP3:
            return std::make_unique<CPOP3Check>();
        case ServerKind::Hotmail:
            return std::make_unique<CHotmailCheck>();
        case ServerKind::IMAP:
            return std::make_unique<CIMAPCheck>();
        default:
            return nullptr;
    }
}
