#pragma once

// Decoding pictures that another program or the user named (desktop pictures, application
// icons) without letting the file decide what we open or how long we wait:
//  - only a regular file is read, at most a given number of bytes (see files::readRegularFile);
//  - the format is decided from the content, any reader Qt has;
//  - an SVG (plain or gzip-compressed) is decoded only when it references nothing outside
//    itself: no link to another file or URL (href, url(...), @import, style-sheet instructions,
//    external entities). Such a reference could name a FIFO or a device and stall the decoder.
//  - the bytes are decoded by the `quillvane-picture` helper, a process of its own, with a budget:
//    at most kDecodeBudget of CPU time and of wall time from when the helper is ready (it writes
//    kReadyMark first); a decode that passes either, or a helper not ready within
//    kHelperStartLimit, is ended (the process is killed) and gives none. Nothing keeps running
//    after the answer.
// Any thread. Run it on background::filePool(), not on the main thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <chrono>
#include <optional>

namespace qv::platform::pictures {

// Desktop pictures can be large photographs; icons are small.
inline constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;
inline constexpr qint64 kMaxIconBytes = qint64(4) * 1024 * 1024;
// The most a compressed SVG may unpack to.
inline constexpr qint64 kMaxSvgBytes = qint64(64) * 1024 * 1024;
// The most CPU and wall time one decode may take.
inline constexpr std::chrono::seconds kDecodeBudget{10};
// The most wall time the helper may take to get ready (start and set up, before any decoding):
// long, since it only matters when something other than the picture holds the helper up.
inline constexpr std::chrono::seconds kHelperStartLimit{60};
// What the helper writes on standard output once it is ready, before the image.
inline constexpr QByteArrayView kReadyMark{"QVRD"};

// Whether the SVG document (uncompressed) references nothing outside itself; false for a
// document that cannot be parsed.
bool isSelfContainedSvg(const QByteArray& document);

// The bytes of a gzip stream unpacked, when they unpack to at most `maxBytes`.
std::optional<QByteArray> gunzip(const QByteArray& bytes, qint64 maxBytes);

// Decodes `bytes` with its orientation applied and its larger side at most `maxSide` pixels
// (never enlarged, except that vector pictures are drawn with their larger side exactly
// `maxSide` when `vectorAtLimit`). The first image of a file with several. None when no reader
// can decode it, or for an SVG that is not self-contained.
std::optional<QImage> decode(const QByteArray& bytes, int maxSide, bool vectorAtLimit);

// decode() in the helper process, within kDecodeBudget (and `wallLimit`, when shorter). None
// when the helper cannot be found or run, or ends without an image.
std::optional<QImage> decodeWithBudget(const QByteArray& bytes, int maxSide, bool vectorAtLimit,
                                       std::chrono::milliseconds wallLimit = kDecodeBudget);

// The helper: `quillvane-picture` beside the running program, else the one of the build.
QString helperPath();

// readRegularFile(path, maxBytes), the SVG checks, and then decodeWithBudget().
std::optional<QImage> load(const QString& path, qint64 maxBytes, int maxSide, bool vectorAtLimit);

}  // namespace qv::platform::pictures
