#include "platform/desktop/DesktopMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace {

QMessageBox::Icon ToQt(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ToQt(MsgResult result) {
    switch (result) {
        case MsgResult::OK:
            return QMessageBox::Ok;
        case MsgResult::Cancel:
            return QMessageBox::Cancel;
        case MsgResult::Yes:
            return QMessageBox::Yes;
        case MsgResult::No:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButtons ButtonsOf(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OK:
            return QMessageBox::Ok;
        case MsgButtons::OKCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

}  // namespace

MsgResult ShowDesktopMessageBox(const MessageBoxRequest& request) {
    QString text = QString::fromStdString(request.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.title));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(ToQt(request.icon));
    box.setStandardButtons(ButtonsOf(request.buttons));
    if (!QApplication::windowIcon().isNull()) box.setWindowIcon(QApplication::windowIcon());

    const QMessageBox::StandardButtons present = box.standardButtons();
    QMessageBox::StandardButton preferred = ToQt(request.defaultButton);
    if (!present.testFlag(preferred)) {
        preferred =
            request.buttons == MsgButtons::YesNo || request.buttons == MsgButtons::YesNoCancel
                ? QMessageBox::Yes
                : QMessageBox::Ok;
    }
    box.setDefaultButton(preferred);
    if (present.testFlag(QMessageBox::Cancel)) {
        box.setEscapeButton(QMessageBox::Cancel);
    } else if (present.testFlag(QMessageBox::No)) {
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);

    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        case QMessageBox::Ok:
            return MsgResult::OK;
        default:
            break;
    }
    // Closed some other way: the answer that changes nothing.
    if (present.testFlag(QMessageBox::Cancel)) return MsgResult::Cancel;
    if (present.testFlag(QMessageBox::No)) return MsgResult::No;
    return MsgResult::OK;
}
