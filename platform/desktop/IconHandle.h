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

// Gives the 16-pixel picture of an icon resource its name in the desktop's
// icon theme and the sizes a panel asks for (16, 22, 24, 32 and 48 pixels),
// each drawn from the picture's own pixels in whole blocks, centred: the tray
// item then goes by that name, with those pictures for a panel that lacks the
// theme's icon. The resource's handle stays the same.
void NameResource(const QString& path, const QString& themeName);
// The sizes a named resource's icon offers.
QList<QSize> NamedIconSizes();

}  // namespace IconHandles
