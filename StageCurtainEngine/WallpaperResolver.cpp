#include "StageCurtainEngine/WallpaperResolver.h"

#include "QuillvaneModels/FileAccess.h"
#include "Platform/PictureFiles.h"
#include "QuillvaneModels/BackgroundWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <cmath>

namespace qv::WallpaperResolver {

namespace {

// One entry per picture path, pixel size and placement, remembering which file it was read from
// (so a picture replaced at the same path is read again and replaces its entry), and which
// displays last asked for it (an entry no display shows any more is dropped).
struct Entry {
    WallpaperImage image;
    QString stamp;
};

QHash<QString, Entry>& cache() {
    static QHash<QString, Entry> c;
    return c;
}

QHash<std::uint32_t, QString>& keyOfDisplay() {
    static QHash<std::uint32_t, QString> k;
    return k;
}


// Makes `key` the display's entry and drops the entry it showed before when no other display
// shows that one.
void useEntry(std::uint32_t display, const QString& key) {
    const QString previous = keyOfDisplay().value(display);
    keyOfDisplay().insert(display, key);
    if (previous.isEmpty() || previous == key) return;
    for (auto it = keyOfDisplay().cbegin(); it != keyOfDisplay().cend(); ++it)
        if (it.value() == previous) return;
    cache().remove(previous);
}

QString gravityName(ContentsGravity g) {
    switch (g) {
    case ContentsGravity::resizeAspect: return QStringLiteral("resizeAspect");
    case ContentsGravity::resize: return QStringLiteral("resize");
    case ContentsGravity::center: return QStringLiteral("center");
    case ContentsGravity::resizeAspectFill: return QStringLiteral("resizeAspectFill");
    }
    return {};
}

bool isMovie(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("mov") || ext == QLatin1String("m4v") || ext == QLatin1String("mp4");
}

// How long a panel waits for its picture before it keeps the gradient.
constexpr std::chrono::milliseconds kLoadTimeLimit{10000};


}  // namespace

ContentsGravity gravity(const platform::DesktopPictureOptions& options) {
    const unsigned scaling = options.scaling.value_or(3u);
    const bool clippingRefused = options.allowClipping.has_value() && !*options.allowClipping;
    switch (scaling) {
    case 0: return ContentsGravity::resizeAspect;
    case 1: return ContentsGravity::resize;
    case 2: return ContentsGravity::center;
    case 3: return clippingRefused ? ContentsGravity::resizeAspect : ContentsGravity::resizeAspectFill;
    default: return ContentsGravity::resizeAspectFill;
    }
}

double maxPixelSize(const platform::DisplayInfo& display) {
    return std::max(display.frame.size.width, display.frame.size.height) * display.backingScale;
}

QString cacheKey(const QString& path, double maxPixel, ContentsGravity g) {
    return QStringLiteral("%1|%2|%3").arg(path).arg((long long)std::floor(maxPixel)).arg(gravityName(g));
}

std::optional<QImage> loadImage(const QString& path, double maxPixel) {
    if (path.isEmpty() || !(maxPixel > 0) || !std::isfinite(maxPixel)) return std::nullopt;
    if (isMovie(path)) return std::nullopt;
    const double limit = std::floor(maxPixel);
    if (limit < 1 || limit > 1 << 16) return std::nullopt;
    return platform::pictures::load(path, platform::pictures::kMaxPictureBytes, int(limit), true);
}

namespace {

// The picture file is known: from the cache when the file is still the one read, else decoded.
// Even the file's stamp is taken on the file-reading pool: nothing is read on the main thread.
void resolveFile(const QString& path, const platform::DisplayInfo& display, ContentsGravity g,
                 std::optional<QColor> fill, std::function<void(std::optional<WallpaperImage>)> done) {
    const double maxPixel = maxPixelSize(display);
    const QString key = cacheKey(path, maxPixel, g);
    const std::uint32_t displayID = display.id;
    // The work goes on when the panel goes (a picture that arrives late still fills the cache);
    // `done` knows whether anyone still waits.
    QObject* app = QCoreApplication::instance();
    background::run<QString>(
        background::filePool(), app, kLoadTimeLimit,
        [path]() -> std::optional<QString> {
            const QString stamp = files::stamp(path);
            if (stamp.isEmpty()) return std::nullopt;
            return stamp;
        },
        [path, maxPixel, key, displayID, g, fill, app, done](std::optional<QString> stamp) {
            if (!stamp) {
                done(std::nullopt);
                return;
            }
            if (const auto it = cache().constFind(key); it != cache().cend() && it->stamp == *stamp) {
                useEntry(displayID, key);
                done(it->image);
                return;
            }
            background::run<QImage>(
                background::filePool(), app, kLoadTimeLimit, [path, maxPixel] { return loadImage(path, maxPixel); },
                [g, fill, done](std::optional<QImage> image) {
                    if (!image) {
                        done(std::nullopt);
                        return;
                    }
                    done(WallpaperImage{*image, g, fill});
                },
                // Every picture that arrives is kept, also one that came too late for its panel.
                [key, fileStamp = *stamp, displayID, g, fill](const std::optional<QImage>& image) {
                    if (!image) return;
                    cache().insert(key, Entry{WallpaperImage{*image, g, fill}, fileStamp});
                    useEntry(displayID, key);
                });
        });
}

}  // namespace

void resolve(platform::DesktopPicture& source, const platform::DisplayInfo& display, QObject* context,
             std::function<void(std::optional<WallpaperImage>)> done) {
    if (!context) return;
    QPointer<QObject> guard(context);
    auto answer = [guard, done](std::optional<WallpaperImage> image) {
        if (guard) done(std::move(image));
    };
    source.requestPicture(display, QCoreApplication::instance(), [display, answer](std::optional<platform::DesktopPictureInfo> info) {
        if (!info) {
            answer(std::nullopt);
            return;
        }
        const ContentsGravity g = gravity(info->options);
        const std::optional<QColor> fill = info->options.fillColor;
        if (info->path.isEmpty()) {
            // The display's own pixels from the X server: nothing to decode, nothing worth caching.
            std::optional<WallpaperImage> result;
            if (!info->pixels.isNull()) result = WallpaperImage{info->pixels, g, fill};
            answer(result);
            return;
        }
        resolveFile(info->path, display, g, fill, answer);
    });
}

void clearCache() {
    cache() = {};
    keyOfDisplay() = {};
}

int cacheCount() { return int(cache().size()); }

}  // namespace qv::WallpaperResolver
