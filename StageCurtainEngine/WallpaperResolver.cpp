#include "StageCurtainEngine/WallpaperResolver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace qv::WallpaperResolver {

namespace {

QHash<QString, WallpaperImage>& cache() {
    static QHash<QString, WallpaperImage> c;
    return c;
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

// Posts `fn` to the main thread, to run only if `context` still exists.
void post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);  // dropped if it goes
}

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
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const long long mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(path)
        .arg(mtimeNs)
        .arg((long long)st.st_size)
        .arg((long long)std::floor(maxPixel))
        .arg(gravityName(g));
}

std::optional<QImage> loadImage(const QString& path, double maxPixel) {
    if (path.isEmpty() || !(maxPixel > 0) || !std::isfinite(maxPixel)) return std::nullopt;
    if (isMovie(path)) return std::nullopt;
    // Look before opening: opening a FIFO would wait for a writer, a device may never end.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Open without blocking and check the opened file again, in case it was swapped meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    const QSize natural = reader.size();
    const int limit = int(std::floor(maxPixel));
    if (natural.isValid() && limit > 0) {
        const bool vector = reader.format() == "svg" || reader.format() == "svgz";
        const int longest = std::max(natural.width(), natural.height());
        if (longest > limit || (vector && longest != limit)) {
            const double f = double(limit) / longest;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(natural.width() * f))),
                                       std::max(1, int(std::lround(natural.height() * f)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Readers that cannot scale while decoding return the full picture: scale it here.
    if (std::max(image.width(), image.height()) > limit)
        image = image.scaled(QSize(limit, limit), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format) image = image.convertToFormat(format);
    return image;
}

void resolve(platform::DesktopPicture& source, const platform::DisplayInfo& display, QObject* context,
             std::function<void(std::optional<WallpaperImage>)> done) {
    if (!context) return;
    const std::optional<platform::DesktopPictureInfo> info = source.pictureFor(display);
    if (!info) {
        post(context, [done] { done(std::nullopt); });
        return;
    }
    const ContentsGravity g = gravity(info->options);
    const std::optional<QColor> fill = info->options.fillColor;
    if (info->path.isEmpty()) {
        // The display's own pixels from the X server: nothing to decode, nothing worth caching.
        std::optional<WallpaperImage> result;
        if (!info->pixels.isNull()) result = WallpaperImage{info->pixels, g, fill};
        post(context, [done, result] { done(result); });
        return;
    }
    const double maxPixel = maxPixelSize(display);
    const QString key = cacheKey(info->path, maxPixel, g);
    if (key.isEmpty()) {
        post(context, [done] { done(std::nullopt); });
        return;
    }
    if (const auto it = cache().constFind(key); it != cache().cend()) {
        const WallpaperImage hit = *it;
        post(context, [done, hit] { done(hit); });
        return;
    }
    const QString path = info->path;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, path, maxPixel, g, fill, key, done] {
        std::optional<QImage> image = loadImage(path, maxPixel);
        // Back on the main thread through the application object, which outlives every panel;
        // the context is checked there, where it can only go away between events.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, image = std::move(image), g, fill, key, done] {
                if (!image) {
                    if (guard) done(std::nullopt);
                    return;
                }
                WallpaperImage result{*image, g, fill};
                cache().insert(key, result);
                if (guard) done(result);
            },
            Qt::QueuedConnection);
    });
}

void clearCache() { cache() = {}; }

int cacheCount() { return int(cache().size()); }

}  // namespace qv::WallpaperResolver
