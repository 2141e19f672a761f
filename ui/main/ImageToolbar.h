#pragma once

#include <QWidget>
#include <string>

class QHBoxLayout;
class QPixmap;
class QToolButton;

// A row of keyed image buttons with tool tips, and dividers between groups.
// A click reports the button's key; the buttons carry no caption. Images may
// mark transparent pixels with magenta (#FF00FF).
class ImageToolbar final : public QWidget {
    Q_OBJECT

public:
    explicit ImageToolbar(QWidget* parent = nullptr);

    // Appends a button; its object name is the key, so it can be found by key.
    QToolButton* AddButton(const std::string& key, const QPixmap& image, const std::string& tip);
    void AddDivider();
    // The button with that key, or null.
    QToolButton* Button(const std::string& key) const;
    // Whether Tab reaches the buttons (Space or Return then presses one). Off
    // by default: a window whose letter keys run the commands needs no more.
    void SetTabStops(bool value);

    // The image with its magenta pixels made transparent.
    static QPixmap MaskedImage(const QString& resource);

signals:
    void ButtonClick(const std::string& key);

private:
    QHBoxLayout* m_layout;
};
