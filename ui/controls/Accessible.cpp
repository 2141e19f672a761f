#include "ui/controls/Accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/Titlebar.h"

namespace {

// The role a named window takes ("window" for the main window, "dialog"), or a
// part of a window that Qt would read as a plain filler or frame.
constexpr const char* kWindowRole = "ombrelWindowRole";

// A label's text as it reads: without the "&" that marks its access key.
QString Spoken(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') text.remove(i, 1);  // "&&" keeps one
    }
    return text.simplified();
}

// The text of the label whose access key leads to the widget (or its focus proxy).
QString LabelOf(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    if (parent == nullptr) return {};
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QWidget* buddy = label->buddy();
        if (buddy != nullptr && (buddy == &widget || buddy == widget.focusProxy())) {
            return Spoken(label->text());
        }
    }
    return {};
}

class TitlebarInterface final : public QAccessibleWidget {
public:
    explicit TitlebarInterface(Titlebar* bar) : QAccessibleWidget(bar, QAccessible::TitleBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return QString::fromStdString(static_cast<const Titlebar*>(widget())->Caption());
        }
        return QAccessibleWidget::text(t);
    }
};

// A button that reports a click: the press action clicks it.
class PressableInterface : public QAccessibleWidget {
public:
    PressableInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (widget()->isEnabled()) Press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

protected:
    virtual void Press() = 0;
};

class ControlFrameInterface final : public PressableInterface {
public:
    explicit ControlFrameInterface(ControlFrame* frame)
        : PressableInterface(frame, RoleOf(*frame)) {}
    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        // The glyph says nothing: its tip does.
        if (t == QAccessible::Name && value.isEmpty()) value = widget()->toolTip();
        return value;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* frame = static_cast<const ControlFrame*>(widget());
        if (role() == QAccessible::CheckBox || role() == QAccessible::RadioButton) {
            s.checkable = true;
            s.checked = frame->Checked();
        }
        s.pressed = frame->Pushed();
        return s;
    }

protected:
    void Press() override { emit static_cast<ControlFrame*>(widget())->Click(); }

private:
    static QAccessible::Role RoleOf(const ControlFrame& frame) {
        if (frame.Style() == 0 && (frame.ButtonStyle() == 1 || frame.ButtonStyle() == 2)) {
            return QAccessible::CheckBox;
        }
        if (frame.Style() == 0 && frame.ButtonStyle() == 3) return QAccessible::RadioButton;
        return QAccessible::Button;
    }
};

class HyperlinkInterface final : public PressableInterface {
public:
    explicit HyperlinkInterface(Hyperlink* link)
        : PressableInterface(link, link->URL().empty() ? QAccessible::Button : QAccessible::Link) {}
    QString text(QAccessible::Text t) const override {
        const auto* link = static_cast<const Hyperlink*>(widget());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return QString::fromStdString(link->Caption());
        }
        if (t == QAccessible::Value && !link->URL().empty())
            return QString::fromStdString(link->URL());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!static_cast<const Hyperlink*>(widget())->Enabled()) s.disabled = true;
        return s;
    }

protected:
    void Press() override { static_cast<Hyperlink*>(widget())->Activate(); }
};

// One pick-only list box: its text part and its list are one control to the
// reader, named by its label, with the picked text as its value.
class ComboBoxExInterface final : public PressableInterface {
public:
    explicit ComboBoxExInterface(ComboBoxEx* box) : PressableInterface(box, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        const auto* box = static_cast<const ComboBoxEx*>(widget());
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            return LabelOf(*widget());
        }
        if (t == QAccessible::Value) return QString::fromStdString(box->Text());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* box = static_cast<const ComboBoxEx*>(widget());
        s.expandable = true;
        s.expanded = box->Dropped();
        s.collapsed = !box->Dropped();
        s.readOnly = box->Locked();
        if (!box->Enabled()) s.disabled = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            Press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    // The text part and the list inside are no controls of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

protected:
    void Press() override { static_cast<ComboBoxEx*>(widget())->SetDropped(true); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Only for the object's own class: a class derived from ours keeps Qt's say.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* bar = qobject_cast<Titlebar*>(object)) return new TitlebarInterface(bar);
    if (auto* frame = qobject_cast<ControlFrame*>(object)) return new ControlFrameInterface(frame);
    if (auto* link = qobject_cast<Hyperlink*>(object)) return new HyperlinkInterface(link);
    if (auto* box = qobject_cast<ComboBoxEx*>(object)) return new ComboBoxExInterface(box);
    const QVariant role = widget->property(kWindowRole);
    if (role.isValid() && !widget->isWindow()) {
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    if (widget->isWindow() && role.isValid()) {
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    return nullptr;
}

}  // namespace

namespace Accessible {

void Install() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void NameWindow(QWidget& window, const QString& name, bool dialog) {
    Install();
    window.setProperty(kWindowRole, static_cast<int>(dialog ? QAccessible::Dialog : QAccessible::Window));
    window.setAccessibleName(name);
    // On X11 the name is also the window's role (WM_WINDOW_ROLE), which tells
    // the program's windows apart where they share the title "Ombrel".
    window.setWindowRole(name);
}

void MarkToolbar(QWidget& toolbar) {
    Install();
    toolbar.setProperty(kWindowRole, static_cast<int>(QAccessible::ToolBar));
    if (toolbar.accessibleName().isEmpty()) toolbar.setAccessibleName(QStringLiteral("Toolbar"));
}

void MarkSeparator(QWidget& divider) {
    Install();
    divider.setProperty(kWindowRole, static_cast<int>(QAccessible::Separator));
}

void RowChanged(QAbstractItemView& list, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid()) return;
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    QAccessibleTableInterface* table = view != nullptr ? view->tableInterface() : nullptr;
    if (table == nullptr) return;
    // A row just added is laid out lazily; the reader's view of the list is the laid-out one.
    if (index.row() >= table->rowCount()) list.doItemsLayout();
    if (index.row() >= table->rowCount() || index.column() >= table->columnCount()) return;
    QAccessibleInterface* cell = table->cellAt(index.row(), index.column());
    if (cell == nullptr) return;
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace Accessible
