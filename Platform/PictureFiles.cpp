#include "Platform/PictureFiles.h"

#include "QuillvaneModels/FileAccess.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace qv::platform::pictures {

namespace {

bool isGzip(const QByteArray& bytes);
bool selfContained(const QByteArray& document, int depth);

// How deep pictures inside pictures (data: URIs holding SVG) are followed; deeper is refused.
constexpr int kMaxNesting = 4;

// A data: URI's payload is checked like a file of its own: an SVG inside (plain or compressed)
// must itself reference nothing outside, however deep; other pictures are fine.
bool dataIsSelfContained(QStringView uri, int depth) {
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0) return false;
    const QStringView header = uri.mid(5, comma - 5);
    const QStringView payload = uri.mid(comma + 1);
    QByteArray bytes = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                           ? QByteArray::fromBase64(payload.toLatin1())
                           : QByteArray::fromPercentEncoding(payload.toUtf8());
    if (isGzip(bytes)) {
        auto unpacked = gunzip(bytes, kMaxSvgBytes);
        if (!unpacked) return false;
        bytes = std::move(*unpacked);
    }
    QBuffer probe(&bytes);
    probe.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&probe);
    const bool svg = format == "svg" || format == "svgz" || header.contains(QLatin1String("svg"), Qt::CaseInsensitive) ||
                     bytes.contains("<svg");
    if (!svg) return true;
    return depth < kMaxNesting && selfContained(bytes, depth + 1);
}

bool isLocalReference(QStringView value, int depth) {
    const QStringView v = value.trimmed();
    if (v.isEmpty() || v.startsWith(QLatin1Char('#'))) return true;
    if (v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return dataIsSelfContained(v, depth);
    return false;
}

// Every url(...) in a value or a style sheet points inside the document, and nothing imports.
bool cssIsLocal(QStringView text, int depth) {
    if (text.contains(QLatin1String("@import"), Qt::CaseInsensitive)) return false;
    static const QRegularExpression url(QStringLiteral("url\\s*\\(\\s*['\"]?([^'\")]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto it = url.globalMatch(text);
    while (it.hasNext())
        if (!isLocalReference(it.next().capturedView(1), depth)) return false;
    return true;
}

bool isGzip(const QByteArray& bytes) {
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1f && quint8(bytes[1]) == 0x8b;
}

bool selfContained(const QByteArray& document, int depth) {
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
                if (a.name().compare(QLatin1String("href"), Qt::CaseInsensitive) == 0 &&
                    !isLocalReference(a.value(), depth))
                    return false;
                if (!cssIsLocal(a.value(), depth)) return false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (!cssIsLocal(xml.text(), depth)) return false;
            break;
        default: break;
        }
    }
    return !xml.hasError();
}

}  // namespace

bool isSelfContainedSvg(const QByteArray& document) { return selfContained(document, 0); }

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

QString helperPath() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/quillvane-picture");
    if (QFileInfo(beside).isExecutable()) return beside;
#ifdef QV_PICTURE_HELPER
    const QString built = QStringLiteral(QV_PICTURE_HELPER);
    if (QFileInfo(built).isExecutable()) return built;
#endif
    return {};
}

std::optional<QImage> decodeWithBudget(const QByteArray& bytes, int maxSide, bool vectorAtLimit,
                                       std::chrono::milliseconds wallLimit) {
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        static std::once_flag said;
        std::call_once(said, [] { qWarning("Quillvane: the picture helper quillvane-picture is missing; no pictures are decoded"); });
        return std::nullopt;
    }
    QProcess process;
    process.setProgram(helper);
    process.setArguments({QString::number(maxSide), vectorAtLimit ? QStringLiteral("1") : QStringLiteral("0")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        // The kernel ends a decode that uses up its CPU time (SIGXCPU, then SIGKILL).
        const rlim_t seconds = rlim_t(kDecodeBudget.count());
        const rlimit cpu{seconds, seconds + 1};
        ::setrlimit(RLIMIT_CPU, &cpu);
    });
    process.start();
    if (!process.waitForStarted(5000)) return std::nullopt;
    process.write(bytes);
    process.closeWriteChannel();
    // The wall budget is the decode's: it starts when the helper says it is ready, so a busy
    // machine that is slow to start a program does not cost a picture. Getting ready does not
    // depend on the picture; it has a cap of its own.
    const auto limit = std::min<std::chrono::milliseconds>(wallLimit, kDecodeBudget);
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    QByteArray out;
    while (process.state() != QProcess::NotRunning) {
        if (clock.elapsed() > (ready ? limit : kHelperStartLimit).count()) {
            process.kill();
            process.waitForFinished(2000);
            return std::nullopt;
        }
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
        if (!ready && out.size() >= kReadyMark.size()) {
            if (!out.startsWith(kReadyMark)) break;
            ready = true;
            out.remove(0, kReadyMark.size());
            clock.restart();
        }
    }
    out += process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (!ready) {
        if (!out.startsWith(kReadyMark)) return std::nullopt;
        out.remove(0, kReadyMark.size());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    // "QVIM", width, height, bytes per line, format, then the pixels.
    constexpr qsizetype kHeader = 4 + 4 * sizeof(qint32);
    if (out.size() < kHeader || !out.startsWith("QVIM")) return std::nullopt;
    qint32 h[4];
    std::memcpy(h, out.constData() + 4, sizeof h);
    const qint32 width = h[0], height = h[1], bytesPerLine = h[2], format = h[3];
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
        return std::nullopt;
    QImage image(width, height, QImage::Format(format));
    if (image.isNull() || image.bytesPerLine() != bytesPerLine ||
        out.size() != kHeader + qsizetype(bytesPerLine) * height)
        return std::nullopt;
    std::memcpy(image.bits(), out.constData() + kHeader, size_t(image.sizeInBytes()));
    return image;
}

std::optional<QImage> load(const QString& path, qint64 maxBytes, int maxSide, bool vectorAtLimit) {
    const files::ReadResult read = files::readRegularFile(path, maxBytes);
    if (!read.ok()) return std::nullopt;
    // What the decoder could be led to open is checked here, before any decoding.
    QByteArray bytes = read.bytes;
    QBuffer probe(&bytes);
    probe.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&probe);
    probe.close();
    if (format == "svg" || format == "svgz") {
        if (isGzip(bytes)) {
            auto unpacked = gunzip(bytes, kMaxSvgBytes);
            if (!unpacked) return std::nullopt;
            bytes = std::move(*unpacked);
        }
        if (!isSelfContainedSvg(bytes)) return std::nullopt;
    }
    return decodeWithBudget(bytes, maxSide, vectorAtLimit);
}

}  // namespace qv::platform::pictures
