#pragma once

// A capture source for tests: each display shows the image the test sets (any size; captures
// scale it to the display's pixel size or to the asked size). It counts the calls, and can be
// told to fail. Thread-safe, so a scanner worker may call it while the test thread sets it up.

#include "Platform/ScreenCapture.h"

#include <QHash>

#include <mutex>

namespace qv::platform {

class FakeScreenCapture final : public ScreenCapture {
public:
    std::optional<ScreenCaptureError> canCapture() override;
    DisplayListResult captureableDisplays() override;
    CaptureResult captureDisplay(std::uint32_t displayID, QSize outputSize = {}) override;
    CaptureResult captureRect(const Rect& rect) override;

    void setDisplays(const QList<DisplayInfo>& displays);
    // What the display shows without our windows; a null image shows plain white.
    void setImage(std::uint32_t displayID, const QImage& image);
    // What the screen shows with our windows included (captureRect reads it); defaults to the
    // image set with setImage.
    void setShownImage(std::uint32_t displayID, const QImage& image);
    // The windows the display's picture shows (CaptureResult::windows), in the pixels of the
    // image set with setImage; scaled with the picture when a capture is scaled.
    void setWindows(std::uint32_t displayID, const QList<QRect>& windows);
    // Every later call fails with this error (none: works again).
    void setError(std::optional<ScreenCaptureError> error);
    // Only the display-list query fails (as when the list cannot be read).
    void setListError(std::optional<ScreenCaptureError> error);

    int displayListCount() const;
    int captureCount() const;
    QSize lastOutputSize() const;

private:
    QImage imageFor(const DisplayInfo& d, const QHash<std::uint32_t, QImage>& images) const;

    mutable std::mutex m_mutex;
    QList<DisplayInfo> m_displays;
    QHash<std::uint32_t, QImage> m_images;
    QHash<std::uint32_t, QImage> m_shown;
    QHash<std::uint32_t, QList<QRect>> m_windows;
    std::optional<ScreenCaptureError> m_error;
    std::optional<ScreenCaptureError> m_listError;
    int m_listCount = 0;
    int m_captureCount = 0;
    QSize m_lastOutputSize;
};

}  // namespace qv::platform
