#include "ui/dialogs/FInputBox.h"

#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "ui/controls/OleColor.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/WindowKeys.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/main/ModalWindow.h"

using namespace DialogParts;

FInputBox::FInputBox() {
    setObjectName(QStringLiteral("FInputBox"));
    // The caller reads the field after the window has hidden, then unloads it.
    PrepareWindow(*this, 262, 71, "Ombrel", false);
    Accessible::NameWindow(*this, QStringLiteral("Input"));

    lbl_Prompt = AddLabel(*this, "", 8, 8, 233, 17);
    lbl_Prompt->setObjectName(QStringLiteral("lbl_Prompt"));
    lbl_Prompt->setTextFormat(Qt::PlainText);
    txt_Input = AddField(*this, 8, 24, 233, 19);
    txt_Input->setObjectName(QStringLiteral("txt_Input"));
    lbl_Prompt->setBuddy(txt_Input);  // the prompt names the field for a reader

    cmd_Close[1] = AddButton(*this, "cancel", 152, 48, 41, 17);
    cmd_Close[0] = AddButton(*this, "ok", 200, 48, 41, 17);
    for (int index = 0; index < 2; ++index) {
        QPushButton* button = cmd_Close[index];
        button->setObjectName(QStringLiteral("cmd_Close%1").arg(index));
        // As in any dialog, Enter on a focused button presses that button.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, index] { cmd_Close_Click(index); });
        button->installEventFilter(this);
    }
    cmd_Close[0]->setDefault(true);
    setTabOrder(txt_Input, cmd_Close[1]);
    setTabOrder(cmd_Close[1], cmd_Close[0]);
    // Return presses the focused button, else "ok"; Escape is "cancel".
    InstallWindowKeys(*this, [this] { cmd_Close_Click(0); }, [this] { cmd_Close_Click(1); });

    Titlebar1 = new Titlebar(this);
    Titlebar1->setObjectName(QStringLiteral("Titlebar1"));
    Titlebar1->setGeometry(262 - 17, 0, 17, 71);
    Titlebar1->SetCaption("Input");
    Titlebar1->SetBackColor(RGBColor(0x00, 0x00, 0x80));
    Titlebar1->SetFontColor(RGBColor(0xE0, 0xE0, 0xE0));
    Titlebar1->SetFontRotation(270);
    Titlebar1->SetFontSize(8);
    Titlebar1->SetCaptionBeginX(17);
    Titlebar1->SetCaptionBeginY(5);
    Titlebar1->SetCaptionMarginY(5);
    Titlebar1->SetPixelWidth(17);
    Titlebar1->SetPixelHeight(71);
}

FInputBox::~FInputBox() = default;

std::string FInputBox::Ask(const std::string& prompt, const std::string& defaultText,
                           bool password) {
    lbl_Prompt->setText(QString::fromStdString(prompt));
    txt_Input->setText(QString::fromStdString(defaultText));
    SetMasked(*txt_Input, password);
    m_answered = false;

    QPointer<FInputBox> self(this);
    MakeModalToProgram(this);
    ::CentreOnScreen(*this);
    show();
    raise();
    activateWindow();
    txt_Input->setFocus();

    // Wait for either button; the window being destroyed under us (every window
    // closed at exit) ends the wait as a cancel.
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (!m_answered) loop.exec();
    if (!self) return {};
    return txt_Input->text().toStdString();
}

void FInputBox::cmd_Close_Click(int index) {
    if (m_answered) return;
    m_answered = true;
    if (index == 1) txt_Input->clear();
    done(index == 0 ? Accepted : Rejected);  // hides the window
}

bool FInputBox::eventFilter(QObject* watched, QEvent* event) {
    // The end of a press on either button: a press that did not become a click
    // leaves the focus where the user types. Looked at once the button has
    // handled the release (taking its focus earlier would cancel the click).
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == cmd_Close[0] || watched == cmd_Close[1])) {
        QTimer::singleShot(0, this, [this] {
            if (!m_answered && isVisible()) txt_Input->setFocus();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void FInputBox::reject() { cmd_Close_Click(1); }

std::string InputBox(const std::string& prompt, const std::string& defaultText, bool password) {
    // A fresh window each time, unloaded before the answer is handed back.
    QPointer<FInputBox> box = new FInputBox();
    std::string answer = box->Ask(prompt, defaultText, password);
    delete box.data();
    return answer;
}
