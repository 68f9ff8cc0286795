// quillvane-picture: decodes one picture in a process of its own, so that a picture that takes
// too long or too much can be ended without ending anything else (pictures::load runs it with a
// time and CPU budget). Writes kReadyMark once set up, reads the checked bytes on standard
// input and writes the decoded image on standard output; arguments: the largest side in pixels,
// and 1 when vector pictures are drawn at that size. Exit 0 with an image, 2 when the bytes do
// not decode.

#include "Platform/PictureFiles.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    // Pictures need fonts (text in SVG) but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int maxSide = std::atoi(argv[1]);
    const bool vectorAtLimit = argv[2][0] == '1';
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 65;
    // Set up: the decode's time starts now.
    out.write(qv::platform::pictures::kReadyMark.data(), qv::platform::pictures::kReadyMark.size());
    out.flush();

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 65;
    // A pipe gives what has arrived so far, and a busy parent writes in pieces: read to the end.
    QByteArray bytes;
    while (bytes.size() <= qv::platform::pictures::kMaxPictureBytes) {
        const QByteArray piece = in.read(qv::platform::pictures::kMaxPictureBytes + 1 - bytes.size());
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    if (bytes.size() > qv::platform::pictures::kMaxPictureBytes) return 2;

    const std::optional<QImage> image = qv::platform::pictures::decode(bytes, maxSide, vectorAtLimit);
    if (!image) return 2;
    const qint32 header[4] = {image->width(), image->height(), qint32(image->bytesPerLine()), qint32(image->format())};
    out.write("QVIM", 4);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(image->constBits()), image->sizeInBytes());
    out.flush();
    return 0;
}
