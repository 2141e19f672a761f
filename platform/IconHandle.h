#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>

// 32-bit icon handles, as the tray record carries them, for icons of ours.
// A handle lives until the application ends (nobody frees it: holders only
// borrow it); 0 is no icon.
//
//   tray.SethIcon(IconHandles::FromResource(QStringLiteral(":/ICO-CHECK")));
namespace IconHandles {

using IconHandle = std::uint32_t;

// The handle of an icon resource or file; the same path gives the same handle.
// A path that holds no image still gets a handle, of an empty icon.
IconHandle FromResource(const QString& path);
// A new handle for this icon.
IconHandle FromIcon(const QIcon& icon);
// The icon of a handle; an empty icon for 0 or an unknown handle.
QIcon ToIcon(IconHandle handle);

}  // namespace IconHandles
