#pragma once

// The capture self-check of the notes panel: shows a small magenta marker in the panel, waits a
// moment so it is painted, reads the marker's square of the screen exactly as any other program
// would capture it, and counts how much of it is magenta.
//
// On X11 nothing can be left out of another program's capture, so a marker that is on screen is
// always captured: a share above 0.3 reports `visibleInFullDisplayCapture`, and a lower share
// means the marker was not on screen (another window over it, the panel moved away) and reports
// `failed` with the share — never `hiddenInFullDisplayCapture`, which would promise privacy that
// X11 cannot give. Every failure becomes a report; the marker is always off when the report is
// made, and is never switched on for the outcomes found before the wait.
//
// The report's detail texts are fixed English technical texts ("marker 87%", "panel not
// visible"), not translated. Main thread only; the result always arrives later from the event
// loop, never inside run().

#include "Platform/ScreenCapture.h"
#include "Platform/Screens.h"
#include "Platform/Timers.h"
#include "QuillvaneModels/GhostNotes.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace qv::StealthSelfCheckProbe {

// The marker: a magenta square (sRGB 1, 0, 1) of this side at the panel's top-left corner.
inline constexpr double markerSide = 20;
// How long the marker shows before the screen is read, so the panel has painted it.
inline constexpr double paintDelay = 0.12;

// What a run needs of the panel and the platform. The panel is read again after the wait.
struct Context {
    std::shared_ptr<platform::ScreenCapture> capture;
    std::shared_ptr<platform::Screens> screens;
    std::shared_ptr<platform::Timers> timers;
    std::function<bool()> panelVisible;  // on screen now
    std::function<Rect()> panelFrame;    // design coordinates
};

// The 16 × 16 point square that is read: 2 points in from the panel's left edge, its bottom
// edge markerSide + 2 points below the panel's top edge.
Rect sampleRect(const Rect& panelFrame);

// The display a panel frame is on: the one it overlaps most (none when it overlaps none).
std::optional<platform::DisplayInfo> displayFor(const QList<platform::DisplayInfo>& displays, const Rect& frame);

// Share of the image's pixels that are magenta (red and blue at least 191, green at most 89),
// 0 … 1; 0 for an empty image.
double markerShare(const QImage& image);

// The system version for the report.
QString systemVersion();

// Runs one check. `setMarkerVisible(true)` before the screen is read, `(false)` before the
// report; `completion` receives the report.
void run(const Context& context, std::function<void(bool)> setMarkerVisible,
         std::function<void(const StealthProbeReport&)> completion);

}  // namespace qv::StealthSelfCheckProbe
