/*
 * Shows a modal Qt message box for a request and returns the user's answer. The helpers turn the
 * request's icon, buttons and default answer into Qt's values; the final switch turns the clicked
 * button back. The call blocks until the box is closed, and like any Qt widget it needs a running
 * QApplication and its GUI thread.
 */
#include "platform/desktop/DesktopMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace {

QMessageBox::Icon ToQt(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Information:
            return QMessageBox::Information;
        case MessageBoxIcon::Warning:
            return QMessageBox::Warning;
        case MessageBoxIcon::Question:
            return QMessageBox::Question;
        case MessageBoxIcon::Critical:
            return QMessageBox::Critical;
        case MessageBoxIcon::None:
            break;
    }
    // Reached for None and for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

// The button returned need not be on the box; the caller checks that before using it.
QMessageBox::StandardButton ToQt(MessageBoxResult result) {
    switch (result) {
        case MessageBoxResult::OK:
            return QMessageBox::Ok;
        case MessageBoxResult::Cancel:
            return QMessageBox::Cancel;
        case MessageBoxResult::Yes:
            return QMessageBox::Yes;
        case MessageBoxResult::No:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButtons ButtonsOf(MessageBoxButtons buttons) {
    switch (buttons) {
        case MessageBoxButtons::OK:
            return QMessageBox::Ok;
        case MessageBoxButtons::OKCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageBoxButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageBoxButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

}  // namespace

MessageBoxResult ShowDesktopMessageBox(const MessageBoxRequest& request) {
    QString text = QString::fromStdString(request.text);
    // Pairs go first: otherwise "a\r\nb" would end up with two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.title));
    // Qt would otherwise guess the format and could render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(ToQt(request.icon));
    box.setStandardButtons(ButtonsOf(request.buttons));
    if (!QApplication::windowIcon().isNull()) box.setWindowIcon(QApplication::windowIcon());

    const QMessageBox::StandardButtons present = box.standardButtons();
    QMessageBox::StandardButton preferred = ToQt(request.defaultButton);
    // A request may name a default its buttons lack: OK with YesNo falls back to Yes, Cancel with
    // a lone OK button to OK.
    if (!present.testFlag(preferred)) {
        preferred = request.buttons == MessageBoxButtons::YesNo ||
                            request.buttons == MessageBoxButtons::YesNoCancel
                        ? QMessageBox::Yes
                        : QMessageBox::Ok;
    }
    box.setDefaultButton(preferred);
    // Escape and closing the window count as this button. The least committing one present is
    // taken: Cancel for YesNoCancel, No for YesNo, OK when it stands alone.
    if (present.testFlag(QMessageBox::Cancel)) {
        box.setEscapeButton(QMessageBox::Cancel);
    } else if (present.testFlag(QMessageBox::No)) {
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);

    // Runs an event loop of its own, so timers and other events of the program are still handled
    // while the box is open.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageBoxResult::Yes;
        case QMessageBox::No:
            return MessageBoxResult::No;
        case QMessageBox::Cancel:
            return MessageBoxResult::Cancel;
        case QMessageBox::Ok:
            return MessageBoxResult::OK;
        default:
            break;
    }
    // Closed some other way: the answer that changes nothing.
    if (present.testFlag(QMessageBox::Cancel)) return MessageBoxResult::Cancel;
    // The same order as for the escape button, so both ways of closing give the same answer.
    if (present.testFlag(QMessageBox::No)) return MessageBoxResult::No;
    return MessageBoxResult::OK;
}
