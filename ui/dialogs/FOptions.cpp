#include "ui/dialogs/FOptions.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QWindow>

#include "core/MCharacter.h"
#include "core/MPasswords.h"
#include "core/MRegistry.h"
#include "core/MSettings.h"
#include "core/Platform.h"
#include "platform/desktop/ScreenOutline.h"
#include "ui/controls/Accessible.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/main/ModalWindow.h"
#include "ui/main/WindowKeys.h"

using namespace DialogParts;

namespace {

QCheckBox* AddCheckBox(QWidget& parent, const char* name, const std::string& caption, int y) {
    auto* box = new QCheckBox(QString::fromStdString(caption), &parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(8, y, 121, 17);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    box->setPalette(palette);
    // A button fills with the button colour unless told otherwise.
    box->setBackgroundRole(QPalette::Window);
    box->setAutoFillBackground(true);
    return box;
}

void SetFlag(OptionId id, const QCheckBox& box) {
    MSettings::SetOption(id, box.isChecked() ? 1 : 0);
}

}  // namespace

void OpenOptions() {
    auto* window = new FOptions();
    ::CentreOnScreen(*window);
    ShowModalWindow(window);
}

FOptions::FOptions(QWidget* parent) : QWidget(parent), m_screen(std::make_unique<ScreenOutline>()) {
    setObjectName(QStringLiteral("FOptions"));
    PrepareWindow(*this, 135, 208, "Options");
    Accessible::NameWindow(*this, QStringLiteral("Options"));

    // Labels first: where a field overlaps a label, the field lies on top.
    lbl_Options = AddLabel(*this, "Options:", 8, 8, 113, 17);
    lbl_Options->setObjectName(QStringLiteral("lbl_Options"));
    lbl_Options->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A few pixels of gap after the field.
    lbl_CheckDelay = AddLabel(*this, "check delay (min)", 44, 34, 91, 17);
    lbl_CheckDelay->setObjectName(QStringLiteral("lbl_CheckDelay"));
    QPalette white = lbl_CheckDelay->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lbl_CheckDelay->setPalette(white);
    for (QLabel* label : {lbl_Options, lbl_CheckDelay}) {
        label->setTextFormat(Qt::PlainText);
        label->installEventFilter(this);
    }

    txt_CheckDelay = AddField(*this, 8, 32, 33, 19);
    txt_CheckDelay->setObjectName(QStringLiteral("txt_CheckDelay"));
    txt_CheckDelay->setFrame(true);  // this field keeps the standard border
    txt_CheckDelay->setTextMargins(0, 0, 0, 0);
    // Typed characters go through the key filter; an input method would bypass it.
    txt_CheckDelay->setAttribute(Qt::WA_InputMethodEnabled, false);
    txt_CheckDelay->installEventFilter(this);
    lbl_CheckDelay->setBuddy(txt_CheckDelay);  // names the field for a reader

    ck_NotifyVisual = AddCheckBox(*this, "ck_NotifyVisual", "visual notification", 56);
    ck_NotifyAural = AddCheckBox(*this, "ck_NotifyAural", "aural notification", 72);
    ck_AutoHide = AddCheckBox(*this, "ck_AutoHide", "hide on start", 88);
    ck_ShowPassword = AddCheckBox(*this, "ck_ShowPassword", "show passwords", 104);
    ck_AutoStart = AddCheckBox(*this, "ck_AutoStart", "start with windows", 120);
    // The caption is wider than the column: it takes two lines of the box.
    ck_PasswordKeyring =
        AddCheckBox(*this, "ck_PasswordKeyring", "keep passwords in\nthe desktop keyring", 136);
    ck_PasswordKeyring->resize(121, 30);

    cmd_OK = AddButton(*this, "ok", 16, 181, 49, 17);
    cmd_OK->setObjectName(QStringLiteral("cmd_OK"));
    cmd_Cancel = AddButton(*this, "cancel", 72, 181, 49, 17);
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    // Beyond the right edge and never seen; it does nothing.
    cmd_Dummy = AddButton(*this, "dummy", 144, 165, 41, 17);
    cmd_Dummy->setObjectName(QStringLiteral("cmd_Dummy"));
    // Out of the keyboard's and a reader's way.
    cmd_Dummy->setFocusPolicy(Qt::NoFocus);
    cmd_Dummy->hide();
    connect(cmd_OK, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    connect(cmd_Cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });

    LoadFromOptions();
    // No default button: Return presses only a focused button; Escape is "cancel".
    InstallWindowKeys(*this, nullptr, [this] { cmd_Cancel_Click(); });
}

FOptions::~FOptions() {
    // An outline still on the screen goes with the window.
    if (!m_drawnOutline.isEmpty()) ToggleOutline(m_drawnOutline);
}

void FOptions::LoadFromOptions() {
    txt_CheckDelay->setText(QString::number(MSettings::GetOption(OptionId::CheckDelay)));
    ck_NotifyVisual->setChecked(MSettings::GetOption(OptionId::VisualNotify) == 1);
    ck_NotifyAural->setChecked(MSettings::GetOption(OptionId::AuralNotify) == 1);
    ck_AutoHide->setChecked(MSettings::GetOption(OptionId::AutoHide) == 1);
    ck_ShowPassword->setChecked(MSettings::GetOption(OptionId::ShowPassword) == 1);
    ck_PasswordKeyring->setChecked(MSettings::GetOption(OptionId::PasswordStorage) == 1);
    const std::string run = MRegistry::ReadRegistryValue(RegRoot::LocalMachine, MRegistry::kRunKey,
                                                         MRegistry::kRunValueName);
    ck_AutoStart->setChecked(!run.empty());
}

void FOptions::cmd_OK_Click() {
    // Stored as typed: reading the option back validates it.
    MSettings::SetOption(OptionId::CheckDelay, txt_CheckDelay->text().toStdString());
    SetFlag(OptionId::VisualNotify, *ck_NotifyVisual);
    SetFlag(OptionId::AuralNotify, *ck_NotifyAural);
    SetFlag(OptionId::AutoHide, *ck_AutoHide);
    SetFlag(OptionId::ShowPassword, *ck_ShowPassword);
    // Moving the passwords is a save of its own, at once: the keyring answers
    // (perhaps after its unlock prompt) while the program carries on, and the
    // option ends up saying where the passwords really are.
    const bool moveKeyring =
        (MSettings::GetOption(OptionId::PasswordStorage) == 1) != ck_PasswordKeyring->isChecked();
    if (moveKeyring) SetFlag(OptionId::PasswordStorage, *ck_PasswordKeyring);
    // Written on every "ok", so that a moved program gets its entry repaired.
    // A failure shows as the box's state at the next opening.
    if (ck_AutoStart->isChecked()) {
        MRegistry::WriteRegistryValue(RegRoot::LocalMachine, MRegistry::kRunKey,
                                      MRegistry::kRunValueName, GetPlatform().ExecutablePath(),
                                      RegType::Sz);
    } else {
        MRegistry::DeleteRegistryValue(RegRoot::LocalMachine, MRegistry::kRunKey,
                                       MRegistry::kRunValueName);
    }
    close();
    if (moveKeyring) MPasswords::Save(true);
}

void FOptions::cmd_Cancel_Click() { close(); }

bool FOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txt_CheckDelay && event->type() == QEvent::KeyPress) {
        // Only digits and control characters (Backspace, the editing
        // shortcuts) are typed; keys without a character (arrows, Delete)
        // are no typing and pass.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and Meta combinations are editing commands, never typed text
        // (X11 reports Ctrl+A as code 1, other desktops as the letter).
        if ((key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0) return false;
        const QString text = key->text();
        for (QChar ch : text) {
            const int code = ch.unicode();
            if (code == 0x7F) continue;
            if (!MCharacter::IsDigit(code) && !MCharacter::IsControl(code)) return true;
        }
        return false;
    }
    if ((watched == lbl_Options || watched == lbl_CheckDelay) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
         event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick)) {
        // A label is a control of its own: a press on it is no press on the
        // background and drags nothing.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FOptions::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0x00, 0x80, 0x80));
    painter.drawLine(8, 24, 120, 24);
}

void FOptions::ToggleOutline(const QRect& rect) { m_screen->DrawFocusRect(rect); }

void FOptions::mousePressEvent(QMouseEvent* event) {
    if (!ScreenOutline::CanPlaceWindows()) {
        // The desktop places windows itself: its own move follows the pointer.
        if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
            m_systemMove = windowHandle()->startSystemMove();
        }
        return;
    }
    if (!m_drawnOutline.isEmpty()) ToggleOutline(m_drawnOutline);  // a second button pressed
    m_dragging = true;
    // The outline's own windows appear under the pointer; the drag's events
    // must keep coming here whatever the modal state makes of those windows.
    grabMouse();
    m_pressPoint = event->position().toPoint();
    m_pressWindow = frameGeometry();
    // Shows where the last left-button drag ended (nothing before the first).
    ToggleOutline(m_outline);
    m_drawnOutline = m_outline;
}

void FOptions::mouseMoveEvent(QMouseEvent* event) {
    if (m_systemMove || !m_dragging || event->buttons() != Qt::LeftButton) return;
    const QPoint moved = event->position().toPoint() - m_pressPoint;
    m_outline = m_pressWindow.translated(moved);
    ToggleOutline(m_drawnOutline);
    ToggleOutline(m_outline);
    m_drawnOutline = m_outline;
}

void FOptions::mouseReleaseEvent(QMouseEvent* event) {
    if (m_systemMove) {
        m_systemMove = false;
        return;
    }
    // With two buttons held, the first release ends the drag.
    if (!m_dragging) return;
    m_dragging = false;
    releaseMouse();
    ToggleOutline(m_drawnOutline);
    m_drawnOutline = QRect();
    const QPoint moved = event->position().toPoint() - m_pressPoint;
    move(m_pressWindow.topLeft() + moved);
}
