#pragma once

// Lines whose pixels did not change are not read again.
//
// Most scans look at a screen where one line changed: the live guard reads the changed cells
// grown to whole lines and window edges, which brings in the unchanged lines around the new
// one; a second on-demand scan reads a screen that barely moved. Recognition costs by the amount
// of text, so every read keeps what it read per display: the pixels it read (in memory only,
// for comparing; dropped by clear()) and the lines, with their boxes on the display.
//
// A crop is cut into strips at the middle of the gaps between its lines of text (rows that
// cross no text over the crop's width), so the strips cover every row of the crop. A strip is
// known when all of its pixels were read before and are unchanged, and every line read there
// lies in it (a line belongs to the strip that holds its middle row). When every strip of a crop
// is known, nothing is read. Otherwise the whole crop is read, in its own geometry, with the
// known strips painted over as background: the engine reads a line differently at another place
// in another picture, and reading the changed lines cut out on their own lost secrets that the
// whole crop gave. The changed strips' lines replace what was known of them; a line read
// partly outside is forgotten with the area it covered, so it is read again when next needed.

#include "Platform/TextRecognition.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qv {

class ReadingCache {
public:
    // The lines of `crop` (pixels of `frame`, a capture of display `displayID` that shows the
    // windows `windows` in its pixels), with boxes normalised to the crop (origin bottom-left), in
    // reading order. Nothing is read when every strip is known; otherwise `engine` reads the crop
    // with the known strips painted over. On a recognition error
    // nothing is kept and the error is returned.
    // `as`: the crop is one area of a whole-display reading (a window's visible part, or the
    // desktop), read the way a whole display reads it (TextRecognition::recognizeAreas).
    platform::RecognitionResult read(platform::TextRecognition& engine, std::uint32_t displayID, const QImage& frame,
                                     const QRect& crop, const QList<QRect>& windows,
                                     std::optional<platform::TextArea> as = std::nullopt);

    // Forgets what was read in `pixels` of the display (and the whole of every line that meets
    // them), so that the next read of them reads them again.
    void forget(std::uint32_t displayID, const QRect& pixels);

    // Forgets every reading and the pixels kept for comparing.
    void clear() { m_displays.clear(); }

    // Rows of the last read() whose text the engine read (the others came from before, or were
    // painted over as background); for tests and figures.
    int rowsReadLast() const { return m_rowsReadLast; }

    // The strips a crop is cut into: [top, bottom) row ranges of the frame, top to bottom,
    // together covering the crop's rows; cut at the middle of each run of rows that cross no
    // text between two lines.
    static std::vector<std::pair<int, int>> strips(const QImage& frame, const QRect& crop, const QList<QRect>& windows);

    // How far the content of window `w` (pixels of both images) moved up since `before`: the
    // row now at y is byte for byte the row that was at y + shift, for a third or more of the rows
    // with ink and more rows than stayed in place; 0 when it did not move as a whole.
    static int verticalShift(const QImage& now, const QImage& before, const QRect& w);

private:
    // The strips of `crop` from its rows without text (`free`, from the crop's top row on).
    static std::vector<std::pair<int, int>> cutsOf(const std::vector<char>& free, const QRect& crop);

    struct Display {
        QSize size;
        QImage pixels;  // RGB32, as read; meaningful inside `read` only
        QRegion read;
        std::vector<platform::RecognizedLine> lines;  // boxes normalised to the whole frame
    };
    // Content that scrolled inside a window since it was read: the kept pixels, the area read and
    // the lines move with it, so that only the rows that scrolled in are read again.
    static void followScroll(Display& d, const QImage& frame, const QList<QRect>& windows);

    // The strips read before and unchanged; their lines are added to `lines`.
    static std::vector<char> knownStrips(const Display& d, const QImage& frame, const QRect& crop,
                                         const std::vector<std::pair<int, int>>& cuts,
                                         std::vector<platform::RecognizedLine>& lines);
    QImage paintOverKnown(const QImage& frame, const std::vector<char>& free, const QRect& crop,
                          const std::vector<std::pair<int, int>>& cuts, const std::vector<char>& known);
    static void takeChangedStrips(Display& d, const QImage& frame, const QRect& crop,
                                  const std::vector<std::pair<int, int>>& cuts, const std::vector<char>& known,
                                  const std::vector<platform::RecognizedLine>& recognised,
                                  std::vector<platform::RecognizedLine>& lines);

    std::map<std::uint32_t, Display> m_displays;
    int m_rowsReadLast = 0;
};

}  // namespace qv
