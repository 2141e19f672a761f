/*
 * Adds keyboard behaviour to windows and lists through two event filters, each a QObject child of
 * what it serves and so destroyed with it. One filter sits on the application and turns plain
 * Return and Escape presses inside its window into a button click or a callback. The other sits on
 * a single list and makes sure that a row is current and selected before navigation keys move from
 * it. In both, returning true consumes the event and returning false lets normal handling go on.
 */
#include "ui/main/WindowKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <utility>

#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"

namespace {

class WindowKeys final : public QObject {
public:
    WindowKeys(QWidget& window, std::function<void()> enter, std::function<void()> escape)
        : QObject(&window), m_window(&window), m_enter(std::move(enter)), m_escape(std::move(escape)) {
        // On the application: a dialog's own handling (QDialog presses its
        // default button whichever button has the focus) comes after.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter sees events for non-widget objects too, so this test must precede
        // the cast to QWidget.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // An open popup, such as a drop-down list, keeps its own Return and Escape.
        if (widget->window() != m_window || QApplication::activePopupWidget() != nullptr) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier; masking it makes that key count as
        // unmodified, while Shift+Return still passes through.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier) return false;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool escape = key->key() == Qt::Key_Escape;
        if (!enter && !escape) return false;
        // Holding the key down acts once: repeats are swallowed before any callback or click.
        if (key->isAutoRepeat()) return true;
        QPointer<QObject> self(this);
        if (escape) {
            if (!m_escape) return false;
            m_escape();
            // No member is read after the callback, since it may destroy the window and this
            // filter with it.
            return true;
        }
        // The key goes to the control with the focus.
        QWidget* focus = widget;
        // The program's own buttons take their Return themselves.
        if (qobject_cast<ControlFrame*>(focus) != nullptr || qobject_cast<Hyperlink*>(focus) != nullptr) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(focus);
        // Check boxes and radio buttons are QAbstractButtons too; excluding them lets Return there
        // reach the window's default.
        if (button != nullptr && qobject_cast<QCheckBox*>(button) == nullptr &&
            qobject_cast<QRadioButton*>(button) == nullptr) {
            // A disabled button still consumes the key, so Return doesn't fall through to the
            // default action.
            if (button->isEnabled()) button->click();
            return true;
        }
        if (!m_enter) return false;
        m_enter();
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_enter;
    std::function<void()> m_escape;
};

class CurrentRow final : public QObject {
public:
    CurrentRow(QAbstractItemView& list, bool onAnyFocus)
        : QObject(&list), m_list(&list), m_onAnyFocus(onAnyFocus) {
        list.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_list) return false;
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus gained by a mouse click changes nothing here unless onAnyFocus is set.
            if (m_onAnyFocus || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::ShortcutFocusReason) {
                MakeCurrent();
            }
        } else if (event->type() == QEvent::KeyPress) {
            // With row 3 current but unselected, Down selects row 3 and is consumed; the next Down
            // moves on. If no row can be made current, the list gets the key.
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Home:
                case Qt::Key_End:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                    // Without a current row Qt would move from nowhere and select nothing.
                    if (!m_list->currentIndex().isValid() || !Selected()) return MakeCurrent();
                    break;
                default:
                    break;
            }
        }
        return false;
    }

private:
    bool Selected() const {
        return m_list->selectionModel() != nullptr &&
               m_list->selectionModel()->isSelected(m_list->currentIndex());
    }

    // True when it made a row current.
    bool MakeCurrent() {
        QAbstractItemModel* model = m_list->model();
        if (model == nullptr) return false;
        QModelIndex index = m_list->currentIndex();
        if (!index.isValid()) {
            // Takes the first selectable row: if row 0 is not selectable and row 1 is, row 1 is
            // chosen.
            for (int row = 0; row < model->rowCount() && !index.isValid(); ++row) {
                const QModelIndex candidate = model->index(row, 0);
                if (model->flags(candidate).testFlag(Qt::ItemIsSelectable)) index = candidate;
            }
        }
        // Covers an empty list as well as a current row that can't be selected.
        if (!index.isValid() || !model->flags(index).testFlag(Qt::ItemIsSelectable)) return false;
        m_list->setCurrentIndex(index);
        if (m_list->selectionModel() != nullptr) {
            // What setCurrentIndex selects depends on the view's selection mode, so the row is
            // selected explicitly, replacing any other selection.
            m_list->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        m_list->scrollTo(index);
        return true;
    }

    QAbstractItemView* m_list;
    bool m_onAnyFocus;
};

}  // namespace

void KeepCurrentRow(QAbstractItemView& list, bool onAnyFocus) { new CurrentRow(list, onAnyFocus); }

void InstallWindowKeys(QWidget& window, std::function<void()> enter, std::function<void()> escape) {
    new WindowKeys(window, std::move(enter), std::move(escape));
}
