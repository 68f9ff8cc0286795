#include "Platform/PictureFiles.h"

#include "QuillvaneModels/FileAccess.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cmath>

namespace qv::platform::pictures {

namespace {

bool isLocalReference(QStringView value) {
    const QStringView v = value.trimmed();
    return v.isEmpty() || v.startsWith(QLatin1Char('#')) || v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Every url(...) in a value or a style sheet points inside the document, and nothing imports.
bool cssIsLocal(QStringView text) {
    if (text.contains(QLatin1String("@import"), Qt::CaseInsensitive)) return false;
    static const QRegularExpression url(QStringLiteral("url\\s*\\(\\s*['\"]?([^'\")]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto it = url.globalMatch(text);
    while (it.hasNext())
        if (!isLocalReference(it.next().capturedView(1))) return false;
    return true;
}

bool isGzip(const QByteArray& bytes) {
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1f && quint8(bytes[1]) == 0x8b;
}

}  // namespace

bool isSelfContainedSvg(const QByteArray& document) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            for (const QXmlStreamEntityDeclaration& e : xml.entityDeclarations())
                if (!e.systemId().isEmpty() || !e.publicId().isEmpty() || !e.notationName().isEmpty()) return false;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"), Qt::CaseInsensitive) == 0)
                return false;
            break;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                if (a.name().compare(QLatin1String("href"), Qt::CaseInsensitive) == 0 && !isLocalReference(a.value()))
                    return false;
                if (!cssIsLocal(a.value())) return false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (!cssIsLocal(xml.text())) return false;
            break;
        default: break;
        }
    }
    return !xml.hasError();
}

std::optional<QByteArray> gunzip(const QByteArray& bytes, qint64 maxBytes) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const qsizetype before = out.size();
        const qsizetype chunk = 1 << 16;
        if (before + chunk > maxBytes + chunk) break;
        out.resize(before + chunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = uInt(chunk);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(before + (chunk - qsizetype(z.avail_out)));
        if (status != Z_OK && status != Z_STREAM_END) break;
        if (out.size() > maxBytes) break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || out.size() > maxBytes) return std::nullopt;
    return out;
}

std::optional<QImage> decode(const QByteArray& input, int maxSide, bool vectorAtLimit) {
    if (maxSide <= 0) return std::nullopt;
    QByteArray bytes = input;
    QBuffer probeBuffer(&bytes);
    probeBuffer.open(QIODevice::ReadOnly);
    const QByteArray probed = QImageReader::imageFormat(&probeBuffer);
    probeBuffer.close();
    const bool vector = probed == "svg" || probed == "svgz";
    if (vector) {
        // Checked as it will be drawn: unpacked first.
        if (isGzip(bytes)) {
            auto unpacked = gunzip(bytes, kMaxSvgBytes);
            if (!unpacked) return std::nullopt;
            bytes = std::move(*unpacked);
        }
        if (!isSelfContainedSvg(bytes)) return std::nullopt;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, vector ? QByteArray("svg") : QByteArray());
    reader.setDecideFormatFromContent(!vector);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    const QSize natural = reader.size();
    if (natural.isValid()) {
        const int longest = std::max(natural.width(), natural.height());
        if (longest > maxSide || (vector && vectorAtLimit && longest != maxSide)) {
            const double f = double(maxSide) / longest;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(natural.width() * f))),
                                       std::max(1, int(std::lround(natural.height() * f)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Readers that cannot scale while decoding return the full picture: scale it here.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format) image = image.convertToFormat(format);
    return image;
}

std::optional<QImage> load(const QString& path, qint64 maxBytes, int maxSide, bool vectorAtLimit) {
    const files::ReadResult read = files::readRegularFile(path, maxBytes);
    if (!read.ok()) return std::nullopt;
    return decode(read.bytes, maxSide, vectorAtLimit);
}

}  // namespace qv::platform::pictures
