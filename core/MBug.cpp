/*
 * Puts an unexpected condition in front of the user and passes its text on only after a Yes.
 * OfferBugReport drives the path: with no desktop it prints and returns, otherwise it asks with
 * OfferPrompt. Both ways take their details from ReportText, so the two outputs agree.
 */
#include "core/MBug.h"

#include <cstdio>

#include "core/DesktopPlatform.h"

namespace MBug {

std::string OfferPrompt() {
    return "This program has encountered an unexpected result, which is most likely caused by a "
           "bug.\r\n\r\n"
           "I would sincerely appreciate it if you would send the information on this error to me "
           "so I can fix this problem.\r\n\r\n"
           "Privacy Note: Information will NOT be sent automatically. You will have a chance to "
           "view and modify all information.\r\n\r\n\r\n"
           "Would you like to send this information?";
}

std::string ReportText(const std::string& source, const std::string& description) {
    return "Source: " + source + "\r\nDescription: " + description;
}

void OfferBugReport(const std::string& source, const std::string& description) {
    // Tested before GetDesktopPlatform is called, so the rest of the function can count on a
    // desktop being there.
    if (!HasDesktopPlatform()) {
        // Nobody to ask: the report goes to standard error.
        std::fprintf(stderr, "Internal Error\n%s\n", ReportText(source, description).c_str());
        return;
    }
    MessageBoxRequest request;
    request.text = OfferPrompt();
    request.title = "Internal Error";
    request.buttons = MessageBoxButtons::YesNo;
    request.icon = MessageBoxIcon::Warning;
    request.defaultButton = MessageBoxResult::Yes;
    DesktopPlatform& platform = GetDesktopPlatform();
    // Any answer but Yes ends here, before the report text is even built.
    if (platform.MessageBox(request) != MessageBoxResult::Yes) return;
    platform.ReportBug(ReportText(source, description));
}

}  // namespace MBug
