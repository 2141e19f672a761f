#include "ui/main/ImageToolbar.h"

#include <QBitmap>
#include <QFrame>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>

#include "ui/controls/Accessible.h"

namespace {
constexpr int ButtonWidth = 23;
constexpr int ButtonHeight = 22;
constexpr int DividerWidth = 8;
}  // namespace

ImageToolbar::ImageToolbar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(0, 1, 0, 1);
    m_layout->setSpacing(1);
    m_layout->addStretch(1);
    setAutoFillBackground(false);
    Accessible::MarkToolbar(*this);
    // Flat buttons on the window's black: a grey frame while hovered, darker when pressed.
    setStyleSheet(
        "QToolButton { background: transparent; border: 1px solid transparent; padding: 0; }"
        "QToolButton:hover { border: 1px solid #808080; }"
        "QToolButton:pressed { background: #404040; border: 1px solid #C0C0C0; }"
        "QToolButton:focus { border: 1px dotted #C0C0C0; }"
        // The tips in the buttons' small font ("MS Sans Serif" 8.25 pt at 96 dpi).
        "QToolTip { font-family: \"MS Sans Serif\"; font-size: 11px; }");
}

QToolButton* ImageToolbar::AddButton(const std::string& key, const QPixmap& image,
                                     const std::string& tip) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromStdString(key));
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(16, 16));
    const QString tipText = QString::fromStdString(tip);
    button->setToolTip(tipText);
    // Read by its command; the tip (with the key in parentheses) is its description.
    const qsizetype hint = tipText.lastIndexOf(QStringLiteral(" ("));
    button->setAccessibleName(hint > 0 && tipText.endsWith(u')') ? tipText.left(hint) : tipText);
    button->setAccessibleDescription(tipText);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(ButtonWidth, ButtonHeight);
    connect(button, &QToolButton::clicked, this, [this, key] { emit ButtonClick(key); });
    m_layout->insertWidget(m_layout->count() - 1, button);
    return button;
}

void ImageToolbar::AddDivider() {
    auto* line = new QFrame(this);
    line->setFixedSize(DividerWidth, ButtonHeight);
    Accessible::MarkSeparator(*line);
    // A thin grey rule in the middle of the gap.
    line->setStyleSheet("QFrame { border: none; background: transparent; }");
    auto* rule = new QFrame(line);
    Accessible::MarkSeparator(*rule);
    rule->setGeometry(DividerWidth / 2 - 1, 3, 1, ButtonHeight - 6);
    rule->setStyleSheet("QFrame { background: #606060; border: none; }");
    m_layout->insertWidget(m_layout->count() - 1, line);
}

void ImageToolbar::SetTabStops(bool value) {
    for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        // Tab only: a click leaves the focus where it was.
        button->setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus);
    }
}

QToolButton* ImageToolbar::Button(const std::string& key) const {
    return findChild<QToolButton*>(QString::fromStdString(key), Qt::FindDirectChildrenOnly);
}

QPixmap ImageToolbar::MaskedImage(const QString& resource) {
    QPixmap image(resource);
    if (!image.isNull()) image.setMask(image.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return image;
}
