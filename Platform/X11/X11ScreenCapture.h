#pragma once

// Capture on X11 without our own windows, through the Composite extension: the root's
// subwindows are redirected (automatic mode, which coexists with a compositing manager), and a
// display is rebuilt off-screen from the root background and every other top-level window's
// pixmap in stacking order, leaving out windows that our X connections created (or window-
// manager frames around them). Nothing of ours is ever hidden or moved to capture. Pixels come
// back through MIT-SHM, or GetImage where shared memory is unavailable, into a picture of an
// earlier capture that nobody holds any more when there is one.

#include "Platform/ScreenCapture.h"
#include "Platform/X11/X11Connection.h"

#include <memory>
#include <mutex>

namespace qv::platform {

class X11ScreenCapture final : public ScreenCapture {
public:
    // Call on the main thread: learns which windows are ours from Qt's X connection. Always
    // returns an object; when capture is impossible here, its calls fail with the reason.
    X11ScreenCapture();
    ~X11ScreenCapture() override;

    std::optional<ScreenCaptureError> canCapture() override;
    DisplayListResult captureableDisplays() override;
    CaptureResult captureDisplay(std::uint32_t displayID, QSize outputSize = {}) override;
    CaptureResult captureRect(const Rect& rect) override;
    void releaseBuffers() override;

    // Windows of another connection of this process that must count as ours as well.
    void addOwnResources(const x11::ResourceRange& range);
    // Whether shared memory is used for reading pixels back (after the first capture).
    bool usesSharedMemory() const;
    // How many pictures of displays are kept to be filled again (at most 4).
    std::size_t keptBuffers() const;

private:
    struct Impl;
    mutable std::mutex m_mutex;
    std::unique_ptr<Impl> d;
};

}  // namespace qv::platform
