// A tiny program with one tray icon, for the tray test on a real display: it
// prints every event of the icon on a line of its own ("EVENT RButtonUp 517"),
// and the icon's place on the screen ("GEOMETRY x y w h") as soon as the tray
// host has embedded it. It ends when its standard input closes.
#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "platform/IconHandle.h"
#include "platform/TrayShell.h"
#include "ui/controls/Systray.h"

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
    const std::pair<const char*, Signal> events[] = {
        {"MouseMove", &Systray::MouseMove},       {"LButtonDblClick", &Systray::LButtonDblClick},
        {"LButtonDown", &Systray::LButtonDown},   {"LButtonUp", &Systray::LButtonUp},
        {"RButtonDblClick", &Systray::RButtonDblClick}, {"RButtonDown", &Systray::RButtonDown},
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
