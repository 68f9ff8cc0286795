#pragma once

// Capture → recognition → detection for auto-redaction, off the main thread.
//
// ScannerCore does the work synchronously (capture sizing, the 3-second cache of the display
// list, region crops, conversion of findings to hits). ScreenCaptureScanner runs one core on two
// worker threads: readings (and everything that touches what was read) on one, one operation at
// a time in the order asked; looks, and the pixels kept under masks' text, on the other, so that
// a look is not held up by a reading. Only values cross (targets and a detector in; hits,
// fingerprints, rectangles and errors out). Images never leave the workers. Every result reaches
// the main thread queued, never inside the call that asked for it.

#include "Platform/PlatformServices.h"
#include "Platform/ScreenCapture.h"
#include "Platform/ScreenCaptureError.h"
#include "Platform/TextRecognition.h"
#include "PrivacyMaskEngine/DisplayTarget.h"
#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "PrivacyMaskEngine/QuietAreas.h"
#include "PrivacyMaskEngine/ReadingCache.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"
#include "PrivacyMaskEngine/TextPatches.h"
#include "PrivacyMaskEngine/TextRecognizer.h"
#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace qv {

struct ScanResult {
    std::vector<SensitiveHit> hits;
    std::optional<ScreenCaptureError> error;
    // Detector searches that reached their time limit (each logged): text after that point of
    // its line was not searched by that row, so the hits may be incomplete.
    int searchesCutShort = 0;
    // The capture this scan read, kept on the worker until the next scan of the display, so that
    // the pixels under the text it found can be kept for checking (ScannerCore::keepPatches).
    int frameSerial = 0;
    // Hits whose pixels changed while they were read, other than by a scroll of their window:
    // where their text is now is not known. They stand where the text was read, no pixels are
    // kept for them, and their places are to be read again (global screen coordinates).
    std::vector<Rect> unsettled;
};

struct RegionScanResult {
    std::vector<SensitiveHit> hits;
    Rect scanned;  // global screen coordinates of the area actually recognised
    std::optional<ScreenCaptureError> error;
    int searchesCutShort = 0;  // as in ScanResult
    int frameSerial = 0;       // as in ScanResult
    std::vector<Rect> unsettled;  // as in ScanResult
    // Nothing was read: the area keeps changing without text, and its change does not look like
    // text (QuietAreas). `scanned` is the area that was not read.
    bool quiet = false;
};

// One look at a display by the live guard: its fingerprint, and where the text of its masks is.
struct LookResult {
    std::optional<FrameFingerprint> fingerprint;
    std::optional<ScreenCaptureError> error;
    TextPatches::Check masks;       // the masks' text: still there, moved, changed
    std::vector<QUuid> back;        // text masked before, gone, and now back at its place
};

struct FingerprintResult {
    std::optional<FrameFingerprint> fingerprint;  // none when no fingerprint could be made
    std::optional<ScreenCaptureError> error;
};

struct CaptureOutcome {
    QImage image;
    QList<QRect> windows;  // other applications' windows in the image's pixels, bottom to top
    std::optional<ScreenCaptureError> error;
    bool unchanged = false;  // the very picture of the previous capture at this size
};

using TextRecognitionFactory = platform::TextRecognitionFactory;

namespace ScanGeometry {
// The pixel size a display is captured at: the full width (frame width x scale, halves away
// from zero), or `pixelWidth` when that is smaller; at least 64 wide; the height follows the
// frame's aspect ratio, at least 36.
QSize captureSize(const DisplayTarget& target, std::optional<int> pixelWidth);

// The rectangle (global screen coordinates) a region scan recognises: `region` (unit
// coordinates of the display, origin bottom-left) on the frame, grown by `margin` points and
// clipped to the frame; the whole frame when no region is given, the region is 0.95 or more in
// both directions, or the clipped area is empty or under 8 points in either direction.
Rect regionArea(const DisplayTarget& target, std::optional<Rect> region, double margin);

// The pixels of an image of the display at `pixelsPerPoint` that show `area`, rounded outwards.
QRect pixelRect(const DisplayTarget& target, const Rect& area, double pixelsPerPoint);

// The inverse of pixelRect: the area (global screen coordinates) that `pixels` show.
Rect areaOfPixels(const DisplayTarget& target, const QRect& pixels, double pixelsPerPoint);

// A crop that cuts no text: `pixels` widened to the left and right edges of every window it
// touches (`windows`, bottom to top, in the image's pixels), then each of its top and bottom
// edges moved outwards to the nearest row that crosses no text (at most `reach` rows), so that
// a line is read whole, with the cue or the key in front of its value. Clipped to the image.
QRect wholeTextLines(const QImage& image, const QRect& pixels, const QList<QRect>& windows, int reach);

// For each row of `area` of `image` (RGB32 or ARGB32), whether it crosses no text: no sharp step
// between neighbouring pixels but at the left and right edges of the windows (`windows`, in the
// image's pixels) on that row, and in columns with a step in nearly every row of the area (a
// border, a scroll bar, a gutter).
std::vector<char> textFreeRows(const QImage& image, const QRect& area, const QList<QRect>& windows);

// The areas a whole-display scan reads one by one: for each window from the top one down
// (`windows` bottom to top, in the image's pixels) the part of it that no window above covers,
// as rectangles, each one block of text; then what no window covers (the desktop), as
// rectangles of scattered text. Pieces under 8 pixels across or high hold no line and are
// left out. None when no window is known: the image is read whole.
std::vector<platform::TextArea> visibleAreas(const QRect& image, const QList<QRect>& windows);

// A finding on an image showing `imageFrame` as a hit: the box mapped onto the frame, then
// grown by 6 points left and right and 4 points top and bottom.
SensitiveHit hit(const TextRecognizer::Found& found, const Rect& imageFrame, std::uint32_t displayID);
}  // namespace ScanGeometry

class ScannerCore {
public:
    ScannerCore(std::shared_ptr<platform::ScreenCapture> capture, TextRecognitionFactory recognition,
                std::shared_ptr<Clock> clock = nullptr);
    ~ScannerCore();

    // The displays that can be captured, reused for 3 s after a successful query. Any failure to
    // list them is permissionDenied, and nothing is cached.
    std::optional<QList<platform::DisplayInfo>> shareableContent(std::optional<ScreenCaptureError>* error = nullptr);
    // Forgets the display list and every reading (see forgetReadings).
    void invalidateCache();
    // Scans read again only the lines whose pixels changed since they were last read
    // (ReadingCache). This forgets the readings and every pixel kept for comparing.
    void forgetReadings();
    void readAfresh() { m_readings.clear(); }
    // Makes the recogniser now (loading its models); false when it cannot be made.
    bool prepare() { return engine() != nullptr; }
    // Rows of the last scan that the engine read; the rest were unchanged.
    int rowsReadLast() const { return m_readings.rowsReadLast(); }

    // One display without this application's windows (see ScanGeometry::captureSize).
    CaptureOutcome capture(const DisplayTarget& target, std::optional<int> pixelWidth = std::nullopt);
    // Recognises the image (showing imageFrame) and converts its findings to hits. Nothing is
    // taken from or kept for later scans.
    ScanResult detect(const QImage& image, const Rect& imageFrame, std::uint32_t displayID,
                      const SensitiveDetector& detector);
    // Every target at full size, in order, read window by window (ScanGeometry::visibleAreas);
    // the first error ends the scan with no hits.
    ScanResult scan(const QList<DisplayTarget>& targets, const SensitiveDetector& detector);
    // A 512-pixel-wide capture reduced to a fingerprint.
    FingerprintResult fingerprint(const DisplayTarget& target);
    // A full-size capture reduced to a fingerprint, with the masks' text (`masks`, where each is
    // expected now) checked against the pixels kept for it, and the text of masks that went
    // (`gone`, where each was) looked for at its old place. No text is read. Without
    // `withFingerprint`, no fingerprint is made. Safe to call while another thread reads.
    LookResult look(const DisplayTarget& target, const std::vector<TextPatches::Place>& masks,
                    const std::vector<TextPatches::Place>& gone, bool withFingerprint = true);
    // Keeps, for each place, the pixels that the scan `frameSerial` read there (nothing when the
    // display has been scanned again since; none, and none kept before, for a place that meets
    // the scan's unsettled hits). Patches of ids in `drop` are forgotten.
    void keepPatches(std::uint32_t displayID, int frameSerial, const std::vector<TextPatches::Place>& places);
    void dropPatches(const std::vector<QUuid>& ids);
    // The changed region (plus margin) of a full-size capture, or the whole display. Both scans
    // take the lines of unchanged pixels from what they read before. A region inside an area
    // that keeps changing without text is not read while its change does not look like text
    // (RegionScanResult::quiet).
    RegionScanResult scan(const DisplayTarget& target, std::optional<Rect> normalizedRegion,
                          const SensitiveDetector& detector, double margin);

    // The areas a whole-display scan reads (ScanGeometry::visibleAreas: each window's visible
    // part, the desktop) that meet any of `changed` (global screen coordinates), read afresh,
    // each the way a whole-display scan reads it: the windows' parts, or the desktop's when they
    // meet no window. `scanned` is their bounding box. Nothing is read when none meets them.
    RegionScanResult readWhole(const DisplayTarget& target, const std::vector<Rect>& changed,
                               const SensitiveDetector& detector);

    bool hasCachedContent() const {
        std::lock_guard lock(m_shared);
        return m_cachedContent.has_value();
    }

private:
    platform::TextRecognition* engine();
    // Keeps `image` as the capture the display was last read from; returns its serial (`serial`
    // when given, so that the displays of one scan share one). No pixels are kept later from
    // `unsettled` (global screen coordinates).
    int keepFrame(const DisplayTarget& target, const QImage& image, int serial = 0,
                  const std::vector<Rect>& unsettled = {});
    // A reading takes a while, and the program may have scrolled meanwhile (a page step): the
    // hits read from `read` are taken to where their text is now. A hit whose pixels are no longer
    // where it was read moves by how far its window's content moved since, over the hit's own
    // columns; one that moved out of its window goes (nothing of it is on screen). When its window
    // did not move as a whole, where its text is cannot be told: the hit stays where it was read
    // and is returned as unsettled. `kept` becomes the picture the hits now stand in: `read`'s
    // when none moved, else a capture taken now.
    std::vector<Rect> followToNow(const DisplayTarget& target, const CaptureOutcome& read,
                                  std::vector<SensitiveHit>& hits, QImage& kept);
    // The pixels `crop` of the capture, read through the reading cache, as hits on the display;
    // `area` is what the crop shows.
    // `as`: the crop is one area of a whole-display reading, read as such.
    // `text`: set to whether the crop held any text.
    ScanResult read(const CaptureOutcome& shot, const QRect& crop, const Rect& area, std::uint32_t displayID,
                    const SensitiveDetector& detector, std::optional<platform::TextArea> as = std::nullopt,
                    bool* text = nullptr);
    // The findings of recognised lines (of `picture`, which shows imageFrame) as hits, or the error.
    static ScanResult hitsOf(const platform::RecognitionResult& recognised, const QImage& picture, const Rect& imageFrame,
                             std::uint32_t displayID, const SensitiveDetector& detector);

    std::shared_ptr<platform::ScreenCapture> m_capture;
    TextRecognitionFactory m_recognitionFactory;
    std::unique_ptr<platform::TextRecognition> m_engine;  // made on first use, on the worker
    std::shared_ptr<Clock> m_clock;
    // Guards what looks share with readings: the display list, the captures read and the pixels
    // kept under the masks' text. The reading cache and the engine belong to the reading thread.
    mutable std::mutex m_shared;
    std::optional<QList<platform::DisplayInfo>> m_cachedContent;
    Date m_cachedAt{-1e18};  // the distant past
    ReadingCache m_readings;
    QuietAreas m_quiet;  // the reading thread's, as m_readings
    struct ReadFrame {
        int serial = 0;
        DisplayTarget target;
        QImage image;
        std::vector<Rect> unsettled;  // where no pixels are kept from it
    };
    std::map<std::uint32_t, ReadFrame> m_readFrames;  // the last capture each display was read from
    int m_frameSerial = 0;
    // The fingerprint of the last picture of each display and capture size, by the picture's
    // cache key: a capture that gives the very same picture again needs no new one.
    struct Fingerprinted {
        qint64 picture = 0;
        std::optional<FrameFingerprint> fingerprint;
    };
    std::map<std::pair<std::uint32_t, bool>, Fingerprinted> m_fingerprints;  // (display, full size)
    std::optional<FrameFingerprint> fingerprintOf(std::uint32_t displayID, bool fullSize, const CaptureOutcome& shot);
    // The pixels under each automatic mask's text, by mask id; the controller tells which ids
    // to keep (keepPatches) and which to forget (dropPatches). Nothing else holds them.
    TextPatches m_patches;
};

class ScreenCaptureScanner : public QObject {
    Q_OBJECT
public:
    // `recognition` is called once, on the worker thread, before the first recognition.
    explicit ScreenCaptureScanner(std::shared_ptr<platform::ScreenCapture> capture,
                                  TextRecognitionFactory recognition,
                                  std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~ScreenCaptureScanner() override;  // waits for the operation under way, drops the rest

    // Each call queues one operation; `done` runs later on this object's thread with the result
    // (not at all when the scanner is destroyed first).
    void scan(QList<DisplayTarget> targets, SensitiveDetector detector, std::function<void(ScanResult)> done);
    void fingerprint(DisplayTarget target, std::function<void(FingerprintResult)> done);
    // On the looking thread: not held up by a reading under way.
    void look(DisplayTarget target, std::vector<TextPatches::Place> masks, std::vector<TextPatches::Place> gone,
              std::function<void(LookResult)> done, bool withFingerprint = true);
    void keepPatches(std::uint32_t displayID, int frameSerial, std::vector<TextPatches::Place> places);
    void dropPatches(std::vector<QUuid> ids);
    void scan(DisplayTarget target, std::optional<Rect> normalizedRegion, SensitiveDetector detector,
              double margin, std::function<void(RegionScanResult)> done);
    void readWhole(DisplayTarget target, std::vector<Rect> changed, SensitiveDetector detector,
                   std::function<void(RegionScanResult)> done);
    void invalidateCache(std::function<void()> done = {});
    // Drops what earlier scans read (and the pixels kept for comparing); later operations read
    // everything afresh.
    void forgetReadings();
    // Drops what earlier scans read, keeping the pixels under the masks' text: the next scan
    // reads every line again.
    void readAfresh();
    // Makes the recogniser (loading its models) now rather than at the first recognition.
    void prepare();

private:
    template <typename Result, typename Work>
    void enqueue(QObject* worker, Work work, std::function<void(Result)> done);

    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;  // lives on m_thread; owns nothing but is the queue's context
    QThread* m_lookThread = nullptr;
    QObject* m_lookWorker = nullptr;  // lives on m_lookThread
    std::shared_ptr<ScannerCore> m_core;
};

}  // namespace qv
