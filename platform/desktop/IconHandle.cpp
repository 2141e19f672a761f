/*
 * Keeps a process-wide table that turns icons into numeric handles and back. A path or a
 * ready-made icon ends up in the same storing step, which hands out the next number, and a lookup
 * returns a copy of the stored icon. Paths with a theme name are drawn by a custom icon engine;
 * other paths load as ordinary icons. The table has no lock, so calls must not overlap across
 * threads.
 */
#include "platform/desktop/IconHandle.h"

#include <QCoreApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <map>

namespace IconHandles {
namespace {

struct Table {
    // Starts above 0, which stands for no icon, and grows by 2 per stored icon: 0x20000, 0x20002,
    // 0x20004.
    IconHandle next = 0x20000;
    std::map<IconHandle, QIcon> icons;
    std::map<QString, IconHandle> byPath;
    std::map<QString, QString> names;  // resource path -> theme name
    bool cleanupRegistered = false;
};

Table& Icons() {
    static Table table;
    return table;
}

// Pixel art at any size: the largest whole multiple of each pixel that fits,
// centred, never blurred; below its own size, scaled down smoothly.
class PixelArtEngine final : public QIconEngine {
public:
    PixelArtEngine(QImage art, QString name) : m_art(std::move(art)), m_name(std::move(name)) {}

    // Mode and state are ignored, so a disabled or selected icon looks like the normal one.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory; without this the margins around the art would
        // show garbage.
        canvas.fill(Qt::transparent);
        if (!m_art.isNull() && !size.isEmpty()) {
            const int side = std::min(size.width(), size.height());
            // Whole-number division: 16x16 art on a 40x48 canvas gives 40 / 16 = 2, so it is drawn
            // 32x32 at offset (4, 8). A result of 0 means the art is larger than the canvas.
            const int scale = side / std::max(1, std::max(m_art.width(), m_art.height()));
            QImage drawn = scale >= 1 ? m_art.scaled(m_art.size() * scale, Qt::KeepAspectRatio,
                                                     Qt::FastTransformation)
                                      : m_art.scaled(QSize(side, side), Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation);
            QPainter painter(&canvas);
            painter.drawImage((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2,
                              drawn);
        }
        return QPixmap::fromImage(canvas);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect.topLeft(), pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return NamedIconSizes(); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString iconName() override { return m_name; }
    QString key() const override { return QStringLiteral("ombrel-pixel-art"); }
    QIconEngine* clone() const override { return new PixelArtEngine(m_art, m_name); }
    bool isNull() override { return m_art.isNull(); }

private:
    QImage m_art;
    QString m_name;
};

QIcon IconOf(const QString& path) {
    Table& table = Icons();
    const auto named = table.names.find(path);
    if (named == table.names.end()) return QIcon(path);
    // The QIcon takes ownership of the engine.
    return QIcon(new PixelArtEngine(QImage(path), named->second));
}

// Icons hold pixmaps, which must go before the application object does.
void ReleaseAll() {
    // The counter and the theme names stay, so old handles then find no icon and their numbers are
    // not handed out again.
    Icons().icons.clear();
    Icons().byPath.clear();
    Icons().cleanupRegistered = false;
}

IconHandle Store(const QIcon& icon) {
    Table& table = Icons();
    // Without an application object, registration waits for a later call that has one.
    if (!table.cleanupRegistered && QCoreApplication::instance() != nullptr) {
        qAddPostRoutine(ReleaseAll);
        table.cleanupRegistered = true;
    }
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
    const IconHandle handle = Store(IconOf(path));
    table.byPath.emplace(path, handle);
    return handle;
}

IconHandle FromIcon(const QIcon& icon) { return Store(icon); }

void NameResource(const QString& path, const QString& themeName) {
    Table& table = Icons();
    // Must come before IconOf below, which looks the name up in this map.
    table.names[path] = themeName;
    // A handle given out already keeps its number and gets the named icon.
    if (const auto it = table.byPath.find(path); it != table.byPath.end()) {
        table.icons[it->second] = IconOf(path);
    }
}

QList<QSize> NamedIconSizes() {
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
}

QIcon ToIcon(IconHandle handle) {
    const Table& table = Icons();
    auto it = table.icons.find(handle);
    return it != table.icons.end() ? it->second : QIcon();
}

}  // namespace IconHandles
