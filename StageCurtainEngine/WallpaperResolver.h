#pragma once

// The desktop picture of a display, laid out as the desktop lays it out, decoded off the main
// thread at no more than the display's pixel size, and cached for the whole process.
//
// resolve() and the cache live on the main thread; loadImage() runs on the file-reading pool.

#include "Platform/DesktopPicture.h"
#include "Platform/Screens.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// How the curtain places the picture in its bounds.
enum class ContentsGravity {
    resizeAspect,      // fit inside, margins in the fill colour
    resize,            // stretch to the bounds
    center,            // natural size, centred
    resizeAspectFill,  // fill the bounds, cropping the overflow
};

struct WallpaperImage {
    QImage image;
    ContentsGravity gravity = ContentsGravity::resizeAspectFill;
    std::optional<QColor> fillColor;  // the margins' colour, none when the desktop gives none
};

namespace WallpaperResolver {

// Finds the display's picture through `source`, and calls `done` on the main thread with the
// result (none when there is no picture or it cannot be read). `done` is always called later from
// the event loop, never inside resolve(), and not at all when `context` is gone by then.
void resolve(platform::DesktopPicture& source, const platform::DisplayInfo& display, QObject* context,
             std::function<void(std::optional<WallpaperImage>)> done);

// The placement for the desktop's options.
ContentsGravity gravity(const platform::DesktopPictureOptions& options);

// The larger side of the display in pixels.
double maxPixelSize(const platform::DisplayInfo& display);

// Decodes a picture file with its orientation applied, its larger side at most `maxPixelSize`
// (vector pictures are drawn at that size). None for a missing path, anything that is not a
// regular file (a folder, a FIFO, a device: never waited on), a file over 256 MB, a movie (.mov,
// .m4v, .mp4 in any letter case), an SVG that refers to anything outside itself (another file, a
// URL), or a file no reader can decode; of a file with several images, the first. Any thread:
// resolve() runs it on the file-reading pool (never Qt's global pool, which also paints) and
// answers none when it has not finished within 10 s.
std::optional<QImage> loadImage(const QString& path, double maxPixelSize);

// The cache key of a file picture: the path, the pixel size and the gravity. Each entry also
// remembers the file it was read from (device, inode, size, modification time): a picture
// replaced at the same path is read again and replaces the entry. An entry that no display uses
// any more (its display now shows another picture or placement) is dropped, so the cache holds
// at most one entry per display.
QString cacheKey(const QString& path, double maxPixelSize, ContentsGravity gravity);

// Main thread.
void clearCache();
int cacheCount();

}  // namespace WallpaperResolver
}  // namespace qv
