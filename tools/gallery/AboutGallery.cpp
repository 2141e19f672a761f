// A manual look at the options and about windows on a real display:
// "about_gallery options" or "about_gallery about". The options use the
// desktop registry mapping (the autostart entry under $XDG_CONFIG_HOME) and an
// in-memory options store; nothing else is written.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <string>

#include "core/MRegistry.h"
#include "core/MSettings.h"
#include "platform/desktop/DesktopRegistry.h"
#include "platform/desktop/FontSubstitution.h"
#include "support/FakePlatform.h"
#include "ui/about/FAbout.h"
#include "ui/dialogs/FOptions.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    const std::string what = argc > 1 ? argv[1] : "about";

    // The fake platform's clock follows the real one, and its waits process
    // the real events, so timers and the scroll run in real time.
    TestSupport::FakePlatform platform;
    DesktopRegistry registry;
    platform.registry = &registry;
    platform.executablePath = QCoreApplication::applicationFilePath().toStdString();
    QElapsedTimer clock;
    clock.start();
    const std::int64_t base = platform.tick;
    platform.onProcessEvents = [&](int wait) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(std::max(wait, 0));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        platform.tick = std::max<std::int64_t>(platform.tick, base + clock.elapsed());
    };
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        const std::int64_t now = base + static_cast<std::int64_t>(clock.elapsed());
        if (now > platform.tick) platform.AdvanceMs(now - platform.tick);
    });
    pump.start(10);
    PlatformGuard guard(platform);

    if (what == "options") {
        OpenOptions();
        for (const CSetting& setting : g_OptionStore.Entries())
            std::printf("%s=%s\n", setting.SettingName().c_str(), setting.SettingValue().c_str());
        std::printf("Run: %s\n",
                    MRegistry::ReadRegistryValue(RegRoot::LocalMachine, MRegistry::kRunKey,
                                                 MRegistry::kRunValueName)
                        .c_str());
    } else {
        OpenAbout();
    }
    for (const auto& call : platform.shellCalls) std::printf("shell: %s\n", call.first.c_str());
    std::fflush(stdout);
    return 0;
}
