#pragma once

#include <string>

// The one way to report a condition that should never happen. Nothing is sent:
// the user is asked, and on Yes sees the report text to copy or mail by hand.
namespace MBug {

// Asks (Yes/No, Yes default); on Yes shows the two-line report through the
// platform's bug report window. Returns when the user is done; the caller then
// carries on. In a program without a desktop (the terminal checker) the report
// goes to standard error, asking nothing.
void OfferBugReport(const std::string& source, const std::string& description);

// The report text: "Source: " source CR LF "Description: " description.
std::string ReportText(const std::string& source, const std::string& description);
// The question of the offer.
std::string OfferPrompt();

}  // namespace MBug
