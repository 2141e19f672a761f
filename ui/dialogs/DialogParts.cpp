/*
 * Builds small black dialogs out of plain Qt widgets and runs them modally. A window goes through
 * PrepareWindow, gets its labels, fields and buttons, which belong to the parent they are added
 * to, and is then handed to ShowModal, which holds its caller in a nested event loop until the
 * window hides or is destroyed. Colours are set through palettes, and the mask style is the one
 * object kept between calls.
 */
#include "ui/dialogs/DialogParts.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QWidget>

#include "ui/main/KeyReleases.h"
#include "ui/main/ModalWindow.h"

namespace DialogParts {

namespace {

// "MS Sans Serif" 8.25 pt of the layouts: 11 pixels at 96 dpi.
QFont DialogFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    // 8.25 * 96 / 72 = 11. A size in pixels stays 11 at any screen dpi, in step with the fixed
    // pixel positions.
    font.setPixelSize(11);
    return font;
}

class StarMaskStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void PrepareWindow(QWidget& window, int width, int height, const std::string& title,
                   bool deleteOnClose) {
    GuardKeyReleases();
    // Changing the flags hides a window already on screen, so this belongs before the show.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    window.setWindowTitle(QString::fromStdString(title));
    window.setFixedSize(width, height);
    window.setFont(DialogFont());
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

void ShowModal(QWidget& window) {
    // The window may be deleted while the loop runs; the guard is then null and the window is not
    // touched again.
    QPointer<QWidget> guard(&window);
    MakeModalToProgram(&window);
    ::CentreOnScreen(window);
    QEventLoop loop;
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // A window that is only hidden (not unloaded) ends the wait as well.
    struct HideWatch : QObject {
        // Points into the same stack frame: the loop is declared first, so it outlives the watch.
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) loop->quit();
            // False lets the window handle its events as usual.
            return false;
        }
    } watch;
    watch.loop = &loop;
    window.installEventFilter(&watch);
    window.show();
    window.raise();
    window.activateWindow();
    // A quit that comes before exec has no effect, so a window already hidden or deleted during
    // the show must not start the wait: nothing would end it.
    if (guard && window.isVisible()) loop.exec();
    if (guard) window.removeEventFilter(&watch);
}

void TakeKeyboardBack(QWidget& window) {
    if (window.isVisible() && QApplication::activeWindow() == nullptr) window.activateWindow();
}

QLabel* AddLabel(QWidget& parent, const std::string& text, int x, int y, int w, int h) {
    auto* label = new QLabel(QString::fromStdString(text), &parent);
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    // Without a group this sets all groups, so the disabled colour has to follow it.
    palette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0xFF));
    // A disabled label is drawn greyed, as the desktop greys disabled labels.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    label->setPalette(palette);
    return label;
}

QLineEdit* AddField(QWidget& parent, int x, int y, int w, int h) {
    auto* field = new QLineEdit(&parent);
    field->setGeometry(x, y, w, h);
    field->setFrame(false);
    field->setTextMargins(1, 0, 1, 0);
    QPalette palette = field->palette();
    // Both groups get the same colours, so a field looks alike whether or not its window is
    // active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, QColor(0x40, 0x40, 0x40));
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    field->setPalette(palette);
    return field;
}

QPushButton* AddButton(QWidget& parent, const std::string& caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(QString::fromStdString(caption), &parent);
    button->setGeometry(x, y, w, h);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void SetMasked(QLineEdit& field, bool masked) {
    // The mask character is "*", whatever the desktop's style would draw. A
    // proxy of the application's style, shared by every masked field (a style
    // sheet would throw away the field's colours).
    static QPointer<QProxyStyle> maskStyle;
    if (masked && !maskStyle) {
        maskStyle = new StarMaskStyle();
        // setStyle takes no ownership; the application object deletes the style, and the QPointer
        // then turns null.
        maskStyle->setParent(qApp);
    }
    if (masked) field.setStyle(maskStyle);
    // Unmasking changes the echo mode only: the proxy style stays on the field and matters just
    // for the mask character.
    field.setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace DialogParts
