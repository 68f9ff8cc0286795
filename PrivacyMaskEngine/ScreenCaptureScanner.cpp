#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include "QuillvaneModels/ScreenGeometry.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace qv {

namespace {

constexpr double kCacheLifetime = 3.0;    // seconds the display list is reused
constexpr int kFingerprintWidth = 512;    // pixels
constexpr double kWholeRegion = 0.95;     // a region this large in both directions is the display
constexpr double kSmallestArea = 8.0;     // points; a narrower or lower area scans the display
constexpr double kHitPaddingX = 6.0, kHitPaddingY = 4.0;
constexpr double kLineReach = 48.0;       // points a region may grow up or down to whole lines
constexpr int kSmallestTextArea = 8;      // pixels; a narrower or lower piece holds no line

int roundHalfAway(double v) { return int(std::lround(v)); }

QImage rgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// A recognised line holds text when it has a run of three letters or digits read with some
// confidence: what the engine makes of a clock's ticks and hands is a stray mark or two, or
// letters it hardly believes in ("AN", "tol" at 0.1 to 0.4).
bool holdsText(const platform::RecognizedLine& line) {
    if (line.confidence < 0.5f) return false;
    int run = 0;
    for (const QChar c : line.text) {
        run = c.isLetterOrNumber() ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

}  // namespace

namespace ScanGeometry {

QSize captureSize(const DisplayTarget& target, std::optional<int> pixelWidth) {
    const Rect frame = target.frame.standardized();
    const int fullWidth = roundHalfAway(frame.width() * target.scale);
    int width = pixelWidth ? std::min(fullWidth, *pixelWidth) : fullWidth;
    width = std::max(width, 64);
    int height = roundHalfAway(width * frame.height() / std::max(1.0, frame.width()));
    height = std::max(height, 36);
    return {width, height};
}

Rect regionArea(const DisplayTarget& target, std::optional<Rect> region, double margin) {
    const Rect frame = target.frame.standardized();
    if (!region || (region->width() >= kWholeRegion && region->height() >= kWholeRegion)) return frame;
    const Rect mapped = ScreenGeometry::appKitRectFromVisionRect(*region, frame);
    const Rect clipped = mapped.outset(margin, margin).intersected(frame);
    if (clipped.isNull() || clipped.width() < kSmallestArea || clipped.height() < kSmallestArea) return frame;
    return clipped;
}

QRect pixelRect(const DisplayTarget& target, const Rect& area, double pixelsPerPoint) {
    const Rect local = ScreenGeometry::displayLocalTopLeftRect(area, target.frame.standardized());
    const int x0 = int(std::floor(local.minX() * pixelsPerPoint));
    const int y0 = int(std::floor(local.minY() * pixelsPerPoint));
    const int x1 = int(std::ceil(local.maxX() * pixelsPerPoint));
    const int y1 = int(std::ceil(local.maxY() * pixelsPerPoint));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

Rect areaOfPixels(const DisplayTarget& target, const QRect& pixels, double pixelsPerPoint) {
    const Rect frame = target.frame.standardized();
    const double ppp = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
    const double left = frame.minX() + pixels.x() / ppp;
    const double top = frame.maxY() - pixels.y() / ppp;  // y up: the top edge is the larger y
    const Rect area(left, top - pixels.height() / ppp, pixels.width() / ppp, pixels.height() / ppp);
    return area.intersected(frame);
}

namespace {

// A row of the image between columns [x0, x1) crosses no text: text gives many sharp steps
// between neighbouring pixels, a window's edge one or two. `edges` is the number of window edges
// the row may cross.
bool crossesNoText(const QImage& image, int y, int x0, int x1, int edges) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int allowed = 2 + 2 * edges;
    int steps = 0;
    int previous = qGray(row[x0]);
    for (int x = x0 + 1; x < x1; ++x) {
        const int grey = qGray(row[x]);
        if (std::abs(grey - previous) > 32 && ++steps > allowed) return false;
        previous = grey;
    }
    return true;
}

}  // namespace

std::vector<char> textFreeRows(const QImage& image, const QRect& area, const QList<QRect>& windows) {
    const int w = area.width(), h = area.height();
    std::vector<char> free(size_t(std::max(0, h)), 0);
    if (w < 2 || h < 1) return free;
    // Sharp steps between neighbouring pixels: steps[y * w + x] between columns x - 1 and x.
    // A step at a window's left or right edge (within 2 pixels) on the window's rows is the
    // window, not text.
    std::vector<char> steps(size_t(w) * size_t(h), 0);
    std::vector<int> perColumn(size_t(w), 0);
    std::vector<int> excused;
    for (int y = 0; y < h; ++y) {
        const int row = area.top() + y;
        excused.clear();
        for (const QRect& win : windows)
            if (win.top() <= row && row <= win.bottom()) excused.push_back(win.left()), excused.push_back(win.right() + 1);
        const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(row)) + area.left();
        int previous = qGray(pixels[0]);
        for (int x = 1; x < w; ++x) {
            const int grey = qGray(pixels[x]);
            if (std::abs(grey - previous) > 32) {
                const int column = area.left() + x;
                const bool edge = std::any_of(excused.begin(), excused.end(), [&](int e) { return std::abs(e - column) <= 2; });
                if (!edge) {
                    steps[size_t(y) * size_t(w) + size_t(x)] = 1;
                    ++perColumn[size_t(x)];
                }
            }
            previous = grey;
        }
    }
    // A step in nearly every row is an edge that runs down the whole area (a border, a scroll
    // bar, a gutter), not text.
    std::vector<char> structural(size_t(w), 0);
    for (int x = 1; x < w; ++x) structural[size_t(x)] = h >= 8 && perColumn[size_t(x)] * 100 >= h * 85;
    for (int y = 0; y < h; ++y) {
        bool text = false;
        for (int x = 1; x < w && !text; ++x) text = steps[size_t(y) * size_t(w) + size_t(x)] && !structural[size_t(x)];
        free[size_t(y)] = !text;
    }
    return free;
}

QRect wholeTextLines(const QImage& picture, const QRect& pixels, const QList<QRect>& windows, int reach) {
    QRect r = pixels.intersected(picture.rect());
    if (r.isEmpty()) return r;
    const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    const QImage image = direct ? picture : picture.convertToFormat(QImage::Format_RGB32);
    // Across: to the edges of every window the crop touches.
    int left = r.left(), right = r.right();
    for (const QRect& w : windows)
        if (w.intersects(r)) {
            left = std::min(left, w.left());
            right = std::max(right, w.right());
        }
    left = std::max(left, 0);
    right = std::min(right, image.width() - 1);
    int edges = 0;
    for (const QRect& w : windows) {
        edges += w.left() > left && w.left() <= right;
        edges += w.right() >= left && w.right() < right;
    }
    // Up and down: to the nearest row without text.
    int top = r.top(), bottom = r.bottom();
    for (int k = 0; k < reach && top > 0 && !crossesNoText(image, top, left, right + 1, edges); ++k) --top;
    for (int k = 0; k < reach && bottom < image.height() - 1 && !crossesNoText(image, bottom, left, right + 1, edges); ++k)
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::vector<platform::TextArea> visibleAreas(const QRect& image, const QList<QRect>& windows) {
    std::vector<platform::TextArea> areas;
    if (windows.isEmpty() || image.isEmpty()) return areas;
    // `r` minus `cut`: the full-width strips above and below it, the parts left and right between.
    auto subtracted = [](const QRect& r, const QRect& cut, std::vector<QRect>& out) {
        const QRect c = r.intersected(cut);
        if (c.isEmpty()) {
            out.push_back(r);
            return;
        }
        if (c.top() > r.top()) out.emplace_back(QPoint(r.left(), r.top()), QPoint(r.right(), c.top() - 1));
        if (c.bottom() < r.bottom()) out.emplace_back(QPoint(r.left(), c.bottom() + 1), QPoint(r.right(), r.bottom()));
        if (c.left() > r.left()) out.emplace_back(QPoint(r.left(), c.top()), QPoint(c.left() - 1, c.bottom()));
        if (c.right() < r.right()) out.emplace_back(QPoint(c.right() + 1, c.top()), QPoint(r.right(), c.bottom()));
    };
    std::vector<QRect> above;
    auto add = [&](const QRect& r, bool window) {
        std::vector<QRect> pieces{r.intersected(image)}, next;
        for (const QRect& cut : above) {
            next.clear();
            for (const QRect& piece : pieces)
                if (!piece.isEmpty()) subtracted(piece, cut, next);
            pieces.swap(next);
        }
        for (const QRect& piece : pieces)
            if (piece.width() >= kSmallestTextArea && piece.height() >= kSmallestTextArea)
                areas.push_back({piece, window});
    };
    for (qsizetype i = windows.size(); i-- > 0;) {
        add(windows[i], true);
        above.push_back(windows[i]);
    }
    add(image, false);
    return areas;
}

SensitiveHit hit(const TextRecognizer::Found& found, const Rect& imageFrame, std::uint32_t displayID) {
    const Rect onScreen = ScreenGeometry::appKitRectFromVisionRect(found.visionRect, imageFrame);
    return SensitiveHit{found.category, found.fingerprint, displayID,
                        ScreenGeometry::padded(onScreen, kHitPaddingX, kHitPaddingY), found.confidence};
}

}  // namespace ScanGeometry

// --- ScannerCore ---------------------------------------------------------------------------

ScannerCore::ScannerCore(std::shared_ptr<platform::ScreenCapture> capture, TextRecognitionFactory recognition,
                         std::shared_ptr<Clock> clock)
    : m_capture(std::move(capture)),
      m_recognitionFactory(std::move(recognition)),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

ScannerCore::~ScannerCore() = default;

platform::TextRecognition* ScannerCore::engine() {
    if (!m_engine && m_recognitionFactory) m_engine = m_recognitionFactory();
    return m_engine.get();
}

std::optional<QList<platform::DisplayInfo>> ScannerCore::shareableContent(std::optional<ScreenCaptureError>* error) {
    std::lock_guard lock(m_shared);
    const Date now = m_clock->now();
    if (m_cachedContent && now.secondsSince(m_cachedAt) < kCacheLifetime) return m_cachedContent;
    const auto listed = m_capture ? m_capture->captureableDisplays() : platform::DisplayListResult{};
    if (!m_capture || !listed.ok()) {
        if (error) *error = ScreenCaptureError::permissionDenied;
        return std::nullopt;
    }
    m_cachedContent = listed.displays;
    m_cachedAt = now;
    return m_cachedContent;
}

void ScannerCore::invalidateCache() {
    {
        std::lock_guard lock(m_shared);
        m_cachedContent.reset();
    }
    forgetReadings();
}

void ScannerCore::forgetReadings() {
    m_readings.clear();
    m_quiet.clear();
    {
        std::lock_guard lock(m_shared);
        m_readFrames.clear();
        m_patches.clear();
        m_fingerprints.clear();
    }
    // The pictures the capture keeps to fill again go too.
    if (m_capture) m_capture->releaseBuffers();
}

CaptureOutcome ScannerCore::capture(const DisplayTarget& target, std::optional<int> pixelWidth) {
    CaptureOutcome out;
    const auto content = shareableContent(&out.error);
    if (!content) return out;
    const bool known = std::any_of(content->begin(), content->end(),
                                   [&](const platform::DisplayInfo& d) { return d.id == target.displayID; });
    if (!known) {
        std::lock_guard lock(m_shared);
        m_cachedContent.reset();
        out.error = ScreenCaptureError::displayNotFound;
        return out;
    }
    // The platform leaves every window of this application out of the picture.
    const auto shot = m_capture->captureDisplay(target.displayID, ScanGeometry::captureSize(target, pixelWidth));
    if (!shot.ok()) {
        if (shot.error == ScreenCaptureError::displayNotFound) {
            std::lock_guard lock(m_shared);
            m_cachedContent.reset();
        }
        out.error = shot.error.value_or(ScreenCaptureError::captureFailed);
        return out;
    }
    out.image = shot.image;
    out.windows = shot.windows;
    out.unchanged = shot.unchanged;
    return out;
}

std::optional<FrameFingerprint> ScannerCore::fingerprintOf(std::uint32_t displayID, bool fullSize,
                                                           const CaptureOutcome& shot) {
    {
        std::lock_guard lock(m_shared);
        const auto it = m_fingerprints.find({displayID, fullSize});
        if (shot.unchanged && it != m_fingerprints.end() && it->second.picture == shot.image.cacheKey())
            return it->second.fingerprint;
    }
    auto fingerprint = FrameFingerprint::fromImage(shot.image);
    std::lock_guard lock(m_shared);
    m_fingerprints[{displayID, fullSize}] = Fingerprinted{shot.image.cacheKey(), fingerprint};
    return fingerprint;
}

ScanResult ScannerCore::hitsOf(const platform::RecognitionResult& recognised, const QImage& picture,
                               const Rect& imageFrame, std::uint32_t displayID, const SensitiveDetector& detector) {
    ScanResult out;
    if (!recognised.ok()) {
        out.error = recognised.error;
        return out;
    }
    const CutShortSearchCount cutShort;
    const auto findings = TextRecognizer::findings(recognised.lines, detector, picture);
    out.searchesCutShort = cutShort.value();
    out.hits.reserve(findings.size());
    for (const auto& found : findings) out.hits.push_back(ScanGeometry::hit(found, imageFrame, displayID));
    return out;
}

ScanResult ScannerCore::detect(const QImage& image, const Rect& imageFrame, std::uint32_t displayID,
                               const SensitiveDetector& detector) {
    platform::TextRecognition* recognition = engine();
    if (!recognition) return {{}, ScreenCaptureError::recognitionUnavailable};
    return hitsOf(recognition->recognize(image), image, imageFrame, displayID, detector);
}

ScanResult ScannerCore::read(const CaptureOutcome& shot, const QRect& crop, const Rect& area, std::uint32_t displayID,
                             const SensitiveDetector& detector, std::optional<platform::TextArea> as, bool* text) {
    platform::TextRecognition* recognition = engine();
    if (!recognition) return {{}, ScreenCaptureError::recognitionUnavailable};
    const QImage picture = crop == shot.image.rect() ? shot.image : shot.image.copy(crop);
    const platform::RecognitionResult recognised = m_readings.read(*recognition, displayID, shot.image, crop, shot.windows, as);
    if (text) *text = std::any_of(recognised.lines.begin(), recognised.lines.end(), holdsText);
    return hitsOf(recognised, picture, area, displayID, detector);
}

ScanResult ScannerCore::scan(const QList<DisplayTarget>& targets, const SensitiveDetector& detector) {
    ScanResult out;
    for (const auto& target : targets) {
        const auto shot = capture(target);
        if (shot.error) return {{}, shot.error};
        auto found = read(shot, shot.image.rect(), target.frame.standardized(), target.displayID, detector);
        if (found.error) return {{}, found.error};
        QImage kept;
        const std::vector<Rect> unsettled = followToNow(target, shot, found.hits, kept);
        out.hits.insert(out.hits.end(), found.hits.begin(), found.hits.end());
        out.unsettled.insert(out.unsettled.end(), unsettled.begin(), unsettled.end());
        out.searchesCutShort += found.searchesCutShort;
        out.frameSerial = keepFrame(target, kept, out.frameSerial, unsettled);
    }
    return out;
}

int ScannerCore::keepFrame(const DisplayTarget& target, const QImage& image, int serial,
                           const std::vector<Rect>& unsettled) {
    std::lock_guard lock(m_shared);
    if (serial == 0) serial = ++m_frameSerial;
    m_readFrames[target.displayID] = ReadFrame{serial, target, image, unsettled};
    return serial;
}

std::vector<Rect> ScannerCore::followToNow(const DisplayTarget& target, const CaptureOutcome& read,
                                           std::vector<SensitiveHit>& hits, QImage& kept) {
    kept = read.image;
    std::vector<Rect> unsettled;
    if (hits.empty()) return unsettled;
    const CaptureOutcome now = capture(target);
    // No picture of now to compare with: the hits stand where they were read, as they would
    // had the reading been quicker.
    if (now.error || now.image.size() != read.image.size()) return unsettled;
    const QImage before = rgb32(read.image), after = rgb32(now.image);
    const double pixelsPerPoint = after.width() / std::max(1.0, target.frame.standardized().width());
    std::map<std::tuple<int, int, int, int>, int> shifts;  // by the columns compared
    bool moved = false;
    std::vector<SensitiveHit> out;
    out.reserve(hits.size());
    for (SensitiveHit hit : hits) {
        const QRect pixels = ScanGeometry::pixelRect(target, hit.screenRect, pixelsPerPoint).intersected(before.rect());
        if (hit.displayID != target.displayID || pixels.isEmpty()) {
            out.push_back(hit);
            continue;
        }
        const QImage patch = before.copy(pixels);
        if (TextPatches::differingShare(patch, after, pixels.topLeft(), TextPatches::sameShare) <= TextPatches::sameShare) {
            out.push_back(hit);  // still there
            continue;
        }
        QRect bounds = before.rect();
        for (qsizetype i = read.windows.size(); i-- > 0;)
            if (read.windows[i].contains(pixels.center())) {
                bounds = read.windows[i].intersected(before.rect());
                break;
            }
        const QRect columns = QRect(pixels.left(), bounds.top(), pixels.width(), bounds.height()).intersected(bounds);
        const auto key = std::make_tuple(columns.left(), columns.top(), columns.width(), columns.height());
        auto shift = shifts.find(key);
        if (shift == shifts.end()) shift = shifts.emplace(key, ReadingCache::verticalShift(after, before, columns)).first;
        const int up = shift->second;
        if (up == 0) {
            unsettled.push_back(hit.screenRect);
            out.push_back(hit);
            continue;
        }
        const QRect shifted = pixels.translated(0, -up);
        const QRect inside = shifted.intersected(bounds);
        if (inside.isEmpty()) {
            moved = true;  // scrolled out of its window
            continue;
        }
        moved = true;
        hit.screenRect = hit.screenRect.translated(0, up / pixelsPerPoint);  // pixels up are points up
        // Partly beyond the window's edge, or not yet redrawn there: masked where the shift took
        // it, and read again.
        if (inside != shifted) {
            hit.screenRect = hit.screenRect.intersected(ScanGeometry::areaOfPixels(target, inside, pixelsPerPoint));
            unsettled.push_back(hit.screenRect);
        } else if (TextPatches::differingShare(patch, after, shifted.topLeft(), TextPatches::sameShare) > TextPatches::sameShare) {
            unsettled.push_back(hit.screenRect);
        }
        out.push_back(hit);
    }
    hits = std::move(out);
    if (moved) kept = now.image;
    return unsettled;
}

FingerprintResult ScannerCore::fingerprint(const DisplayTarget& target) {
    const auto shot = capture(target, kFingerprintWidth);
    if (shot.error) return {std::nullopt, shot.error};
    return {fingerprintOf(target.displayID, false, shot), std::nullopt};
}

LookResult ScannerCore::look(const DisplayTarget& target, const std::vector<TextPatches::Place>& masks,
                             const std::vector<TextPatches::Place>& gone, bool withFingerprint) {
    LookResult out;
    const auto shot = capture(target);
    if (shot.error) {
        out.error = shot.error;
        return out;
    }
    // Straight from the full-size picture: the same area averages as from a 512-pixel capture.
    if (withFingerprint) out.fingerprint = fingerprintOf(target.displayID, true, shot);
    std::lock_guard lock(m_shared);
    if (!masks.empty()) out.masks = m_patches.check(target, shot.image, shot.windows, masks);
    if (!gone.empty()) out.back = m_patches.back(target, shot.image, gone);
    return out;
}

void ScannerCore::keepPatches(std::uint32_t displayID, int frameSerial, const std::vector<TextPatches::Place>& places) {
    std::lock_guard lock(m_shared);
    const auto it = m_readFrames.find(displayID);
    if (it == m_readFrames.end() || it->second.serial != frameSerial) return;
    for (const TextPatches::Place& place : places) {
        const auto& unsettled = it->second.unsettled;
        if (std::any_of(unsettled.begin(), unsettled.end(), [&](const Rect& r) { return r.intersects(place.rect); }))
            m_patches.drop(place.id);
        else
            m_patches.take(place.id, it->second.target, it->second.image, place.rect);
    }
}

void ScannerCore::dropPatches(const std::vector<QUuid>& ids) {
    std::lock_guard lock(m_shared);
    for (const QUuid& id : ids) m_patches.drop(id);
}

RegionScanResult ScannerCore::scan(const DisplayTarget& target, std::optional<Rect> normalizedRegion,
                                   const SensitiveDetector& detector, double margin) {
    RegionScanResult out;
    const auto shot = capture(target);
    if (shot.error) {
        out.error = shot.error;
        return out;
    }
    const Rect frame = target.frame.standardized();
    Rect area = ScanGeometry::regionArea(target, normalizedRegion, margin);
    QRect crop = shot.image.rect();
    if (area != frame) {
        const double pixelsPerPoint = shot.image.width() / std::max(1.0, frame.width());
        // Rounding can push an area at the display's edge a pixel past the image: keep the part
        // inside, as any crop does, and fall back only when nothing of it is inside.
        QRect pixels = ScanGeometry::pixelRect(target, area, pixelsPerPoint).intersected(shot.image.rect());
        if (!pixels.isEmpty()) {
            // Never cut a line of text: a code read apart from its cue, or a key from its value,
            // is not found at all.
            const int reach = int(std::lround(kLineReach * pixelsPerPoint));
            const QRect whole = ScanGeometry::wholeTextLines(shot.image, pixels, shot.windows, reach);
            if (whole != pixels) {
                pixels = whole;
                area = ScanGeometry::areaOfPixels(target, pixels, pixelsPerPoint);
            }
            crop = pixels;
        } else {
            area = frame;  // the crop is impossible: recognise the whole display
        }
    }
    const bool region = crop != shot.image.rect();
    if (region && m_quiet.quiet(target.displayID, shot.image, crop, m_clock->now())) {
        out.scanned = area;
        out.quiet = true;
        return out;
    }
    bool text = true;
    auto found = read(shot, crop, area, target.displayID, detector, std::nullopt, &text);
    if (found.error) {
        out.error = found.error;
        return out;
    }
    if (region) m_quiet.noteReading(target.displayID, shot.image, crop, text, m_clock->now());
    out.hits = std::move(found.hits);
    out.scanned = area;
    out.searchesCutShort = found.searchesCutShort;
    QImage kept;
    out.unsettled = followToNow(target, shot, out.hits, kept);
    out.frameSerial = keepFrame(target, kept, 0, out.unsettled);
    return out;
}

RegionScanResult ScannerCore::readWhole(const DisplayTarget& target, const std::vector<Rect>& changed,
                                        const SensitiveDetector& detector) {
    RegionScanResult out;
    const auto shot = capture(target);
    if (shot.error) {
        out.error = shot.error;
        return out;
    }
    const Rect frame = target.frame.standardized();
    const double pixelsPerPoint = shot.image.width() / std::max(1.0, frame.width());
    std::vector<QRect> touched;
    for (const Rect& r : changed) {
        const Rect inside = r.intersected(frame);
        if (inside.isNull()) continue;
        const QRect pixels = ScanGeometry::pixelRect(target, inside, pixelsPerPoint).intersected(shot.image.rect());
        if (!pixels.isEmpty()) touched.push_back(pixels);
    }
    // The windows met; the desktop only when no window is (a region's margin often reaches
    // past its window). With no window known, a whole-display scan reads the picture whole, and
    // so does this.
    std::vector<std::optional<platform::TextArea>> areas, desktop;
    for (const platform::TextArea& a : ScanGeometry::visibleAreas(shot.image.rect(), shot.windows))
        if (std::any_of(touched.begin(), touched.end(), [&](const QRect& t) { return t.intersects(a.pixels); }))
            (a.oneBlock ? areas : desktop).push_back(a);
    if (areas.empty()) areas = std::move(desktop);
    if (shot.windows.isEmpty() && !touched.empty()) areas.push_back(std::nullopt);
    Rect scanned = Rect::null();
    for (const auto& a : areas) {
        const QRect crop = a ? a->pixels : shot.image.rect();
        const Rect shows = a ? ScanGeometry::areaOfPixels(target, crop, pixelsPerPoint) : frame;
        m_readings.forget(target.displayID, crop);
        auto found = read(shot, crop, shows, target.displayID, detector, a);
        if (found.error) {
            out.error = found.error;
            out.hits.clear();
            return out;
        }
        out.hits.insert(out.hits.end(), found.hits.begin(), found.hits.end());
        out.searchesCutShort += found.searchesCutShort;
        scanned = scanned.isNull() ? shows : scanned.united(shows);
    }
    if (areas.empty()) return out;
    out.scanned = scanned;
    QImage kept;
    out.unsettled = followToNow(target, shot, out.hits, kept);
    out.frameSerial = keepFrame(target, kept, 0, out.unsettled);
    return out;
}

// --- ScreenCaptureScanner ------------------------------------------------------------------

ScreenCaptureScanner::ScreenCaptureScanner(std::shared_ptr<platform::ScreenCapture> capture,
                                           TextRecognitionFactory recognition, std::shared_ptr<Clock> clock,
                                           QObject* parent)
    : QObject(parent),
      m_thread(new QThread),
      m_worker(new QObject),
      m_lookThread(new QThread),
      m_lookWorker(new QObject),
      m_core(std::make_shared<ScannerCore>(std::move(capture), std::move(recognition), std::move(clock))) {
    m_thread->setObjectName(QStringLiteral("screen-scanner"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
    m_lookThread->setObjectName(QStringLiteral("screen-looker"));
    m_lookWorker->moveToThread(m_lookThread);
    m_lookThread->start();
}

ScreenCaptureScanner::~ScreenCaptureScanner() {
    m_lookThread->quit();
    m_thread->quit();
    m_lookThread->wait();
    m_thread->wait();
    delete m_lookWorker;
    delete m_lookThread;
    delete m_worker;
    delete m_thread;
}

template <typename Result, typename Work>
void ScreenCaptureScanner::enqueue(QObject* worker, Work work, std::function<void(Result)> done) {
    QPointer<ScreenCaptureScanner> self(this);
    auto core = m_core;
    QMetaObject::invokeMethod(
        worker,
        [self, core, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work(*core);
            // `self` cannot go away while this runs: the destructor waits for the workers.
            if (!self) return;
            QMetaObject::invokeMethod(
                self.data(),
                [done = std::move(done), result = std::move(result)]() mutable {
                    if (done) done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ScreenCaptureScanner::scan(QList<DisplayTarget> targets, SensitiveDetector detector,
                                std::function<void(ScanResult)> done) {
    enqueue<ScanResult>(m_worker, [targets = std::move(targets), detector = std::move(detector)](ScannerCore& core) {
        return core.scan(targets, detector);
    }, std::move(done));
}

void ScreenCaptureScanner::fingerprint(DisplayTarget target, std::function<void(FingerprintResult)> done) {
    enqueue<FingerprintResult>(m_worker, [target](ScannerCore& core) { return core.fingerprint(target); }, std::move(done));
}

void ScreenCaptureScanner::look(DisplayTarget target, std::vector<TextPatches::Place> masks,
                               std::vector<TextPatches::Place> gone, std::function<void(LookResult)> done,
                               bool withFingerprint) {
    enqueue<LookResult>(m_lookWorker, [target, masks = std::move(masks), gone = std::move(gone), withFingerprint](ScannerCore& core) {
        return core.look(target, masks, gone, withFingerprint);
    }, std::move(done));
}

void ScreenCaptureScanner::keepPatches(std::uint32_t displayID, int frameSerial, std::vector<TextPatches::Place> places) {
    enqueue<bool>(m_lookWorker, [displayID, frameSerial, places = std::move(places)](ScannerCore& core) {
        core.keepPatches(displayID, frameSerial, places);
        return true;
    }, std::function<void(bool)>());
}

void ScreenCaptureScanner::dropPatches(std::vector<QUuid> ids) {
    enqueue<bool>(m_lookWorker, [ids = std::move(ids)](ScannerCore& core) {
        core.dropPatches(ids);
        return true;
    }, std::function<void(bool)>());
}

void ScreenCaptureScanner::scan(DisplayTarget target, std::optional<Rect> normalizedRegion, SensitiveDetector detector,
                                double margin, std::function<void(RegionScanResult)> done) {
    enqueue<RegionScanResult>(m_worker,
        [target, normalizedRegion, detector = std::move(detector), margin](ScannerCore& core) {
            return core.scan(target, normalizedRegion, detector, margin);
        },
        std::move(done));
}

void ScreenCaptureScanner::readWhole(DisplayTarget target, std::vector<Rect> changed, SensitiveDetector detector,
                                     std::function<void(RegionScanResult)> done) {
    enqueue<RegionScanResult>(m_worker,
        [target, changed = std::move(changed), detector = std::move(detector)](ScannerCore& core) {
            return core.readWhole(target, changed, detector);
        },
        std::move(done));
}

void ScreenCaptureScanner::invalidateCache(std::function<void()> done) {
    enqueue<bool>(m_worker, [](ScannerCore& core) {
        core.invalidateCache();
        return true;
    }, std::function<void(bool)>([done = std::move(done)](bool) { if (done) done(); }));
}

void ScreenCaptureScanner::readAfresh() {
    enqueue<bool>(m_worker, [](ScannerCore& core) {
        core.readAfresh();
        return true;
    }, std::function<void(bool)>());
}

void ScreenCaptureScanner::prepare() {
    enqueue<bool>(m_worker, [](ScannerCore& core) { return core.prepare(); }, std::function<void(bool)>());
}

void ScreenCaptureScanner::forgetReadings() {
    enqueue<bool>(m_worker, [](ScannerCore& core) {
        core.forgetReadings();
        return true;
    }, std::function<void(bool)>());
}

}  // namespace qv
