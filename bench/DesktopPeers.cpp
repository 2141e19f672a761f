/*
 * Asks for the display tools first and Dovecot second, so when both are missing only the display
 * tools are named.
 */
#include "BenchRun.h"
#include "DesktopSession.h"
#include "DovecotServer.h"

namespace BenchRun {

std::string MissingDesktopPeers() {
    if (const std::string missing = TestSupport::DesktopSession::MissingTools(); !missing.empty())
        return "display tools missing: " + missing;
    if (TestSupport::DovecotServer::Binary().empty()) return "Dovecot is not installed";
    return std::string();
}

}  // namespace BenchRun
