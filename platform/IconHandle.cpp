/*
 * Hands out numbers for QIcons from one process-wide table and turns them back into icons.
 * FromResource looks a path up in byPath first, so a repeated path reuses its number; FromIcon
 * stores anew each time, even for an equal icon.
 */
#include "platform/IconHandle.h"

#include <QCoreApplication>
#include <map>

namespace IconHandles {
namespace {

struct Table {
    IconHandle next = 0x20000;
    std::map<IconHandle, QIcon> icons;
    std::map<QString, IconHandle> byPath;
    bool cleanupRegistered = false;
};

Table& Icons() {
    static Table table;
    return table;
}

// Icons hold pixmaps, which must go before the application object does.
void ReleaseAll() {
    Icons().icons.clear();
    Icons().byPath.clear();
    Icons().cleanupRegistered = false;
}

IconHandle Store(const QIcon& icon) {
    Table& table = Icons();
    if (!table.cleanupRegistered && QCoreApplication::instance() != nullptr) {
        qAddPostRoutine(ReleaseAll);
        table.cleanupRegistered = true;
    }
    // Numbers go up by 2, 0x20000 then 0x20002, and ReleaseAll leaves next alone, so a number from
    // before the clear finds no icon instead of a newer one.
    const IconHandle handle = table.next;
    table.next += 2;
    table.icons.emplace(handle, icon);
    return handle;
}

}  // namespace

IconHandle FromResource(const QString& path) {
    Table& table = Icons();
    auto it = table.byPath.find(path);
    if (it != table.byPath.end()) return it->second;
    const IconHandle handle = Store(QIcon(path));
    table.byPath.emplace(path, handle);
    return handle;
}

IconHandle FromIcon(const QIcon& icon) { return Store(icon); }

QIcon ToIcon(IconHandle handle) {
    const Table& table = Icons();
    auto it = table.icons.find(handle);
    return it != table.icons.end() ? it->second : QIcon();
}

}  // namespace IconHandles
