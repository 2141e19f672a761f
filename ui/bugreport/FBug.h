#pragma once

#include <QWidget>
#include <string>

class ControlFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Titlebar;

// The bug report window: the report text in an editable box, to copy to the
// clipboard or to paste into a mail to the support address. Nothing is sent
// by the program itself.
class FBug final : public QWidget {
    Q_OBJECT

public:
    explicit FBug(QWidget* parent = nullptr);
    ~FBug() override;

    // Shows a new window with the report, modally, and returns when it has
    // closed. A report raised while one is open waits for it to close first:
    // each report gets a window of its own.
    static void ReportBug(const std::string& BugReport);

    // The instruction above the box.
    static std::string InstructionText();

private:
    void Copy();
    void OpenClient();

    QLabel* Label1;
    QPlainTextEdit* txt_BugReport;
    QPushButton* cmd_Copy;
    QPushButton* cmd_OpenClient;
    Titlebar* tb;
    ControlFrame* ctl_Close;
};
