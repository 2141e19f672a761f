#pragma once

#include <QRect>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScreenOutline;

// Shows the options window modally and returns once it has closed.
void OpenOptions();

// The options window: the program options and whether the program starts
// with the desktop session. "ok" stores them (the options in memory, the
// autostart entry at once, and a change of where the passwords are kept as a
// save of both files); "cancel" changes nothing. No title strip: the
// window is moved by dragging its background.
class FOptions final : public QWidget {
    Q_OBJECT

public:
    explicit FOptions(QWidget* parent = nullptr);
    ~FOptions() override;

    // The window's parts, by their layout names.
    QLabel* lbl_Options = nullptr;
    QLineEdit* txt_CheckDelay = nullptr;
    QLabel* lbl_CheckDelay = nullptr;
    QCheckBox* ck_NotifyVisual = nullptr;
    QCheckBox* ck_NotifyAural = nullptr;
    QCheckBox* ck_AutoHide = nullptr;
    QCheckBox* ck_ShowPassword = nullptr;
    QCheckBox* ck_AutoStart = nullptr;
    QCheckBox* ck_PasswordKeyring = nullptr;
    QPushButton* cmd_OK = nullptr;
    QPushButton* cmd_Cancel = nullptr;
    QPushButton* cmd_Dummy = nullptr;

    // The outline of a background drag as it is on the screen now (empty when none).
    QRect DrawnOutline() const { return m_drawnOutline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LoadFromOptions();
    void cmd_OK_Click();
    void cmd_Cancel_Click();
    void ToggleOutline(const QRect& rect);

    // Drag state of one opening.
    QPoint m_pressPoint;   // window coordinates at the last press
    QRect m_pressWindow;   // the window's screen rectangle at that press
    QRect m_outline;       // the last outline computed; survives from drag to drag
    QRect m_drawnOutline;  // the outline on the screen now
    bool m_dragging = false;
    bool m_systemMove = false;
    std::unique_ptr<ScreenOutline> m_screen;
};
