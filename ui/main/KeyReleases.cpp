#include "ui/main/KeyReleases.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <map>
#include <set>

namespace {

// The key as press and release both name it (a key without a code by its scan code).
int KeyOf(const QKeyEvent& event) {
    return event.key() != 0 ? event.key() : -static_cast<int>(event.nativeScanCode());
}

class KeyReleaseGuard final : public QObject {
public:
    explicit KeyReleaseGuard(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress: {
                if (const QObject* window = KeyWindow(watched)) {
                    m_pressed[window].insert(KeyOf(*static_cast<QKeyEvent*>(event)));
                }
                // The next release is another event, even where it reuses this address.
                m_last = {};
                return false;
            }
            case QEvent::KeyRelease:
                return !Allowed(watched, *static_cast<QKeyEvent*>(event));
            case QEvent::Hide:
            case QEvent::WindowDeactivate:
                // A key held while the window lost the keyboard is released elsewhere.
                if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
                    m_pressed.erase(watched);
                }
                return false;
            default:
                return false;
        }
    }

private:
    // The window a key event belongs to. Native events reach the program's
    // native window first and are then passed to the keyboard grabber, the
    // open popup menu or the focus widget: they count for the window that
    // will receive them.
    static const QObject* KeyWindow(QObject* receiver) {
        if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window();
        auto* native = qobject_cast<QWindow*>(receiver);
        if (native == nullptr) return nullptr;
        if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber->window();
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == native) return top;
        }
        return native;
    }

    bool Allowed(QObject* watched, const QKeyEvent& event) {
        const QObject* window = KeyWindow(watched);
        if (window == nullptr) return true;
        const int key = KeyOf(event);
        // One release travels from the native window to the focus widget and
        // on to its parents: decided once, at its first stop.
        if (&event == m_last.event && window == m_last.window && key == m_last.key) return m_last.allowed;
        auto pressed = m_pressed.find(window);
        const bool allowed = pressed != m_pressed.end() && pressed->second.contains(key);
        // Auto-repeat sends press and release pairs while the key stays down.
        if (allowed && !event.isAutoRepeat()) pressed->second.erase(key);
        m_last = {&event, window, key, allowed};
        return allowed;
    }

    std::map<const QObject*, std::set<int>> m_pressed;
    struct {
        const QKeyEvent* event = nullptr;
        const QObject* window = nullptr;
        int key = 0;
        bool allowed = false;
    } m_last;
};

}  // namespace

void GuardKeyReleases() {
    static QPointer<KeyReleaseGuard> guard;
    if (qApp == nullptr) return;
    if (!guard) guard = new KeyReleaseGuard(qApp);
    // Installed again it moves to the front: it has to see a release before
    // any window's own application-wide filter does.
    qApp->installEventFilter(guard);
}
