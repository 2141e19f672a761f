// A tiny program with one tray icon and one window with a title strip, for the
// tests on a real display: it prints every event of the icon on a line of its
// own ("EVENT RButtonUp 517"), the icon's place on the screen ("GEOMETRY x y w
// h") once the tray host has embedded it, the window's place whenever it moves
// ("WINDOW x y") and the number of drag outlines on the screen whenever it
// changes ("OUTLINES n"), and the hover events of a link ("LINK MouseOut").
// It ends when its standard input closes.
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "platform/desktop/IconHandle.h"
#include "platform/desktop/TrayShell.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/Systray.h"
#include "ui/controls/Titlebar.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QtTrayShell shell;
    std::printf("HOST %s\n", shell.Kind() == TrayHostKind::XEmbed ? "XEmbed" : "StatusNotifier");
    Systray tray(nullptr, &shell);
    QPixmap red(22, 22);
    red.fill(Qt::red);
    tray.SethIcon(IconHandles::FromIcon(QIcon(red)));
    tray.SetEnabled(true);
    tray.SetTip("Ombrel probe");

    using Signal = void (Systray::*)(short&, short&, float&, float&);
    const std::pair<const char*, Signal> events[] = {{"MouseMove", &Systray::MouseMove},
                                                     {"LButtonDblClick", &Systray::LButtonDblClick},
                                                     {"LButtonDown", &Systray::LButtonDown},
                                                     {"LButtonUp", &Systray::LButtonUp},
                                                     {"RButtonDblClick", &Systray::RButtonDblClick},
                                                     {"RButtonDown", &Systray::RButtonDown},
                                                     {"RButtonUp", &Systray::RButtonUp}};
    for (const auto& [name, signal] : events) {
        QObject::connect(&tray, signal, &tray, [name = name](short&, short&, float& X, float&) {
            std::printf("EVENT %s %d\n", name, static_cast<int>(X));
            std::fflush(stdout);
        });
    }

    QTimer geometry;
    QRect last;
    QObject::connect(&geometry, &QTimer::timeout, &app, [&] {
        QSystemTrayIcon* icon = shell.IconOf(tray.HookHandle(), 1);
        const QRect g = icon != nullptr ? icon->geometry() : QRect();
        if (g != last && g.isValid()) {
            last = g;
            std::printf("GEOMETRY %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
            std::fflush(stdout);
        }
    });
    geometry.start(100);

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(100, 200, 240, 80);
    auto* bar = new Titlebar(&window);
    bar->setGeometry(0, 0, 240, 17);
    bar->SetCaption("Probe");
    // A link of 100 x 20 in the window's lower half; "LINKAT x y" tells where.
    auto* link = new Hyperlink(&window);
    link->setGeometry(20, 40, 100, 20);
    link->SetCaption("a link");
    QObject::connect(link, &Hyperlink::MouseMove, link, [](short&, short&, float&, float&) {
        std::printf("LINK MouseMove\n");
        std::fflush(stdout);
    });
    QObject::connect(link, &Hyperlink::MouseOut, link, [] {
        std::printf("LINK MouseOut\n");
        std::fflush(stdout);
    });
    window.show();
    QPoint lastPlace(-1, -1);
    int lastOutlines = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (window.pos() != lastPlace) {
            lastPlace = window.pos();
            std::printf("WINDOW %d %d\n", lastPlace.x(), lastPlace.y());
            const QPoint linkAt = link->mapToGlobal(QPoint(0, 0));
            std::printf("LINKAT %d %d\n", linkAt.x(), linkAt.y());
        }
        int outlines = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("ScreenOutline") && w->isVisible()) ++outlines;
        }
        if (outlines != lastOutlines) {
            lastOutlines = outlines;
            std::printf("OUTLINES %d\n", outlines);
        }
        std::fflush(stdout);
    });
    watch.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    std::fflush(stdout);
    const int result = app.exec();
    tray.SetEnabled(false);
    return result;
}
