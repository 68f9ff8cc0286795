#pragma once

// Capturing what the displays show. The main operation captures one display WITHOUT any window
// of this application (masks, curtains, notes, overlays) and with every other window as the user
// sees it, so that recognition sees the text our masks cover. A second operation reads a small
// rectangle exactly as shown, our windows included, for self-tests.
//
// Thread use: built on the main thread (it learns there which windows are ours); afterwards its
// operations may be called from any thread (the scanner's worker), one call at a time per object
// — implementations serialise calls internally.

#include "Platform/ScreenCaptureError.h"
#include "Platform/Screens.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::platform {

struct CaptureResult {
    QImage image;  // Format_RGB32 on success, null on failure
    std::optional<ScreenCaptureError> error;
    QString detail;  // why it failed, in English for logs; never image content
    // The windows of other applications that the picture of a display shows, bottom to top: each
    // window's whole outer rectangle (frame included) in the image's pixels, clipped to the
    // image. A window may be partly covered by the ones after it. Empty for captureRect.
    QList<QRect> windows;
    // The same picture as the previous capture of this display at this size: nothing on screen
    // was reported changed since (never set when the implementation cannot tell).
    bool unchanged = false;

    bool ok() const { return !error && !image.isNull(); }
};

struct DisplayListResult {
    QList<DisplayInfo> displays;  // primary first
    std::optional<ScreenCaptureError> error;
    QString detail;

    bool ok() const { return !error; }
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // None when captures can work here; otherwise why not.
    virtual std::optional<ScreenCaptureError> canCapture() = 0;

    // The displays that can be captured now, read fresh from the system (the caller caches).
    virtual DisplayListResult captureableDisplays() = 0;

    // One whole display without any window of this application. `outputSize` empty: the
    // display's full pixel size; otherwise the image is scaled to exactly that size.
    virtual CaptureResult captureDisplay(std::uint32_t displayID, QSize outputSize = {}) = 0;

    // A rectangle in design coordinates (points, bottom-left origin, y up) exactly as shown,
    // our own windows included, at the displays' pixel size. Clipped to the desktop; an empty
    // intersection fails.
    virtual CaptureResult captureRect(const Rect& rect) = 0;

    // An implementation may keep the pictures it handed out, once their holders let go, to
    // fill them again at the next capture (never one that is still held). This lets go of
    // them; called when capturing stops for a while.
    virtual void releaseBuffers() {}
};

// The size of a display's pixel grid for a frame in points and a backing scale (each side
// rounded half away from zero, at least 1).
QSize pixelSize(const Rect& frame, double backingScale);

}  // namespace qv::platform
