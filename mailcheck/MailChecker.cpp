#include "mailcheck/MailChecker.h"

#include "mailcheck/CHotmailCheck.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/CPOP3Check.h"
#include "mailcheck/MMailCheck.h"

std::unique_ptr<MailChecker> CreateMailChecker(std::int32_t serverType) {
    switch (serverType) {
        case MMailCheck::ServerTypePOP3:
            return std::make_unique<CPOP3Check>();
        case MMailCheck::ServerTypeHotmail:
            return std::make_unique<CHotmailCheck>();
        case MMailCheck::ServerTypeIMAP:
            return std::make_unique<CIMAPCheck>();
        default:
            return nullptr;
    }
}
