#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class Titlebar;

// The program's modal one-line prompt: a prompt, a field, "ok" (Enter) and
// "cancel" (Esc). Closing the window any other way counts as "cancel".
class FInputBox final : public QDialog {
    Q_OBJECT

public:
    FInputBox();
    ~FInputBox() override;

    // Shows the prompt modally and returns the field's text once "ok" or
    // "cancel" was pressed (empty after "cancel").
    std::string Ask(const std::string& prompt, const std::string& defaultText, bool password);

    // The window's parts, by their layout names.
    QLabel* lbl_Prompt = nullptr;
    QLineEdit* txt_Input = nullptr;
    QPushButton* cmd_Close[2] = {nullptr, nullptr};  // 0 "ok", 1 "cancel"
    Titlebar* Titlebar1 = nullptr;

    // Esc, and the window manager's close, come here.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cmd_Close_Click(int index);

    bool m_answered = false;
};

// Asks with a fresh input box; the empty text means cancelled. With `password`
// the field shows "*" for every character and the text comes back in clear.
std::string InputBox(const std::string& prompt, const std::string& defaultText, bool password);
