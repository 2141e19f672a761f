#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

// The desktop's "open" for a file, program or address. The result is above 32
// on success, else one of the small failure codes below.
//
// The whole text is tried first, as one file or address: an executable file is
// started directly; an address ("mailto:...", "https://...") or any other file
// goes to the desktop opener (xdg-open). Only when the whole text is neither is
// it read as a command line with desktop-entry quoting, and started when its
// first word is an executable (on the search path or as a path): the mail
// programs that the desktop registers carry arguments in their commands.
class DesktopShell final {
public:
    // Result codes: kSuccess above 32, one code per kind of failure below it.
    static constexpr long kSuccess = 42;
    static constexpr long kFileNotFound = 2;
    static constexpr long kAccessDenied = 5;
    static constexpr long kNoAssociation = 31;

    // The opener program and how long to wait for its verdict. A handler that
    // the opener runs in the foreground is still running after the wait: that
    // counts as success, and it is left running. Events are processed while
    // waiting, so the program does not freeze.
    explicit DesktopShell(QString opener = QStringLiteral("xdg-open"), int waitMs = 3000);

    long Open(const std::string& target, const std::string& verb);

    // How the whole text is taken.
    enum class Kind { Nothing, Executable, Address, Document, Command };
    static Kind Classify(const QString& target);

    // Splits a command line as desktop entries quote it (double quotes; inside
    // them a backslash escapes '"', '`', '$' and '\'). A word that is only a
    // field code (%f, %u, ...) is dropped, "%%" is a "%". Nothing when a quote is
    // left open or no word remains.
    static std::optional<QStringList> SplitDesktopCommand(const QString& command);

    // Whether the text starts with an address scheme ("mailto:", "https:", ...).
    static bool HasScheme(const QString& target);

private:
    long RunOpener(const QString& argument);
    static long StartDetached(const QString& program, const QStringList& arguments);

    QString m_opener;
    int m_waitMs;
};
