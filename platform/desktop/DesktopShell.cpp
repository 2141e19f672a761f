/*
 * Sorts a target text into a file, address or command line and starts it, either as a detached
 * program or through the desktop opener. Open asks Classify for the Kind and passes the text to
 * StartDetached or RunOpener, whose results it returns unchanged. RunOpener waits in a local event
 * loop for the opener's verdict, so other code of the program, including another Open, can run
 * before it returns; each call keeps its own loop and process object.
 */
#include "platform/desktop/DesktopShell.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

DesktopShell::DesktopShell(QString opener, int waitMs)
    : m_opener(std::move(opener)), m_waitMs(waitMs) {}

bool DesktopShell::HasScheme(const QString& target) {
    // Two letters at least, so that a drive letter ("C:\...") is no scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(target).hasMatch();
}

// Walks the text once, then filters the words. The line prog "a b" %u 50%% becomes the words prog,
// a b and 50%.
std::optional<QStringList> DesktopShell::SplitDesktopCommand(const QString& command) {
    QStringList words;
    QString word;
    // Kept apart from the word's text so that an empty pair of quotes still yields an empty word.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (quoted) {
            // A backslash before any other character, or at the end of the text, stays as it is.
            if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                QStringLiteral("\"`$\\").contains(command[i + 1])) {
                word += command[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words << word;

    static const QRegularExpression fieldCode(QStringLiteral("^%[fFuUdDnNickvm]$"));
    QStringList out;
    for (QString& w : words) {
        // Tested before the replacement below, so that %%u ends as the literal %u and is not
        // dropped as a field code.
        if (fieldCode.match(w).hasMatch()) continue;
        w.replace(QStringLiteral("%%"), QStringLiteral("%"));
        out << w;
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

DesktopShell::Kind DesktopShell::Classify(const QString& target) {
    if (target.isEmpty()) return Kind::Nothing;
    // The file test comes before the scheme test, so an existing file whose name looks like an
    // address is opened as a file.
    const QFileInfo info(target);
    if (info.exists()) {
        // Folders often carry the executable bit, so isFile() is needed to send them to the
        // opener.
        return info.isFile() && info.isExecutable() ? Kind::Executable : Kind::Document;
    }
    if (HasScheme(target)) return Kind::Address;
    const auto words = SplitDesktopCommand(target);
    if (!words) return Kind::Nothing;
    const QString& program = words->first();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo programInfo(program);
        return programInfo.isFile() && programInfo.isExecutable() ? Kind::Command : Kind::Nothing;
    }
    return QStandardPaths::findExecutable(program).isEmpty() ? Kind::Nothing : Kind::Command;
}

long DesktopShell::Open(const std::string& target, const std::string& verb) {
    if (!verb.empty() && verb != "open") return kNoAssociation;
    const QString text = QString::fromStdString(target);
    switch (Classify(text)) {
        case Kind::Nothing:
            return kFileNotFound;
        case Kind::Executable:
            return StartDetached(QFileInfo(text).absoluteFilePath(), {});
        case Kind::Address:
            return RunOpener(text);
        case Kind::Document:
            // An absolute path, so that the opener never takes it for an option.
            return RunOpener(QFileInfo(text).absoluteFilePath());
        case Kind::Command: {
            // Classify answers Command only when the split succeeds, so the optional holds a value
            // here.
            QStringList words = *SplitDesktopCommand(text);
            const QString program = words.takeFirst();
            return StartDetached(program, words);
        }
    }
    return kFileNotFound;
}

long DesktopShell::StartDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) return kSuccess;
    return QFileInfo::exists(program) ? kAccessDenied : kFileNotFound;
}

// Ends in one of three ways: the opener could not start, it finished within the wait and its exit
// status decides, or it is still running.
long DesktopShell::RunOpener(const QString& argument) {
    // Owned by the application once it outlives the wait: a handler that runs in
    // the foreground keeps running, and its process object goes when it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(m_opener);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    bool failedToStart = false;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QObject::connect(process, &QProcess::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);

    process->start();
    // A quit() before exec() has no effect, so the loop is entered only while the process is
    // alive; otherwise a start that failed at once would cost the whole wait.
    if (!failedToStart && process->state() != QProcess::NotRunning) {
        bound.start(m_waitMs);
        loop.exec();
    } else if (process->error() == QProcess::FailedToStart) {
        failedToStart = true;
    } else {
        finished = process->state() == QProcess::NotRunning;
    }

    if (failedToStart) {
        process->deleteLater();
        return kNoAssociation;
    }
    if (!finished) {
        // The handlers above write to locals of this call, so they must be cut before it returns;
        // from here the process object deletes itself when the process ends.
        process->disconnect(&loop);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return kSuccess;  // the handler is still at work
    }
    const int exitCode = process->exitCode();
    // Looked at before the exit code, which means nothing after a crash.
    const bool crashed = process->exitStatus() != QProcess::NormalExit;
    process->deleteLater();
    if (crashed) return kNoAssociation;
    // The opener's exit codes: 0 success, 2 file not found, others (no handler,
    // the handler failed, bad arguments) mean that nothing could open it.
    if (exitCode == 0) return kSuccess;
    if (exitCode == 2) return kFileNotFound;
    return kNoAssociation;
}
