#pragma once

#include <QWidget>

class Hyperlink;
class QLabel;
class QListWidget;
class Titlebar;

// The new-mail notification: lists the accounts flagged since it was last
// shown, clearing their flags, and starts an account's mail program on a
// double-click. Closed by its "ok" link (or by any other close).
class FNotify final : public QWidget {
    Q_OBJECT

public:
    explicit FNotify(QWidget* parent = nullptr);
    ~FNotify() override;

    // Adds the flagged accounts, in list order, that are not listed yet, and
    // clears their flags. The load does this once; a cycle that runs while the
    // window is up calls it again.
    void ListFlaggedAccounts();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenSelected();

    Titlebar* tb;
    QLabel* Label1;
    QListWidget* lst_Accounts;
    QLabel* Label2;
    Hyperlink* hl_OK;
};
