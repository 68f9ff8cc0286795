#pragma once

// Real picture files for the wallpaper tests: plain PNGs, a JPEG whose EXIF orientation turns it,
// an SVG, a two-page TIFF written byte by byte, and a FIFO.

#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <sys/stat.h>

namespace qv::test {

inline bool writePicture(const QString& path, QSize size, const QColor& colour, const char* format = "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QImageWriter w(path, format);
    return w.write(image);
}

// A landscape picture, red on its left half and blue on its right, stored as a JPEG whose EXIF
// orientation says "turn 90° clockwise": shown upright it is portrait, red at the top.
inline bool writeTurnedJpeg(const QString& path, QSize stored) {
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width() / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    QImageWriter w(path, "jpeg");
    w.setQuality(95);
    w.setTransformation(QImageIOHandler::TransformationRotate90);
    return w.write(image);
}

inline bool writeSvg(const QString& path, int width, int height, const QString& fill) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                           "viewBox=\"0 0 %1 %2\"><rect width=\"%1\" height=\"%2\" fill=\"%3\"/></svg>")
                .arg(width)
                .arg(height)
                .arg(fill)
                .toUtf8());
    return true;
}

// A baseline TIFF (little endian, uncompressed 8-bit RGB) with one page per colour, each page
// of its own size.
inline bool writeMultiPageTiff(const QString& path, const QList<std::pair<QSize, QColor>>& pages) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("II", 2);
    s << quint16(42) << quint32(8);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QSize size = pages[i].first;
        const QColor c = pages[i].second;
        const quint32 ifdStart = quint32(out.size());
        const quint16 entries = 9;
        const quint32 ifdSize = 2 + entries * 12 + 4;
        const quint32 bitsAt = ifdStart + ifdSize;
        const quint32 dataAt = bitsAt + 6;
        const quint32 dataSize = quint32(size.width() * size.height() * 3);
        const quint32 next = i + 1 < pages.size() ? dataAt + dataSize : 0;
        auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
            s << tag << type << count;
            if (type == 3 && count == 1) s << quint16(value) << quint16(0);
            else s << value;
        };
        s << entries;
        entry(256, 4, 1, quint32(size.width()));   // width
        entry(257, 4, 1, quint32(size.height()));  // length
        entry(258, 3, 3, bitsAt);                  // 8,8,8 bits per sample
        entry(259, 3, 1, 1);                       // no compression
        entry(262, 3, 1, 2);                       // RGB
        entry(273, 4, 1, dataAt);                  // strip offset
        entry(277, 3, 1, 3);                       // samples per pixel
        entry(278, 4, 1, quint32(size.height()));  // rows per strip
        entry(279, 4, 1, dataSize);                // strip byte count
        s << next;
        s << quint16(8) << quint16(8) << quint16(8);
        for (int p = 0; p < size.width() * size.height(); ++p)
            s << quint8(c.red()) << quint8(c.green()) << quint8(c.blue());
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

inline bool makeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

}  // namespace qv::test
