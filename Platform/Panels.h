#pragma once

// The one panel facility. Panels are QWidgets that the engines build (curtains, masks, the
// notification-corner panel, the notes panel, presenter overlays, the drawing overlay, the edge
// flash and the status pill); this adds what Qt lacks for them, applied to the live window without
// re-creating it:
//  - a kind and a level: among our own panels a higher level stacks higher, equal levels keep the
//    order they were shown in. The curtain kind is a managed window in the window manager's
//    "below" layer (above desktop-type windows, below every normal window); every other kind is
//    override-redirect and is put back just above the topmost managed window whenever a managed
//    window maps or is raised over it. Other clients' override-redirect windows (menus, tooltips,
//    screen lockers) stay above ours, except that the notification-corner kind is restacked above
//    any window that maps over its area unless that window covers a whole display or is one of
//    the program's own windows that are not panels (the popover, the settings windows), which
//    always stand above it;
//  - frameless, no taskbar or pager entry, on all workspaces, never focused unless made key;
//  - click-through (clicks reach whatever lies below), a bounding shape for the look without a
//    compositing manager, focus only while editing with the focus handed back afterwards;
//  - the excluded-from-capture request, which X11 cannot honour: it is recorded and readable, and
//    nothing more (any X client can read every pixel);
//  - whether a compositing manager runs (translucency needs one), with a change signal.
//
// Every call takes the top-level widget; a widget that was not set up is ignored. A panel is
// forgotten when its widget is destroyed. Main thread only.

#include "QuillvaneModels/Geometry.h"

#include <QMargins>
#include <QObject>
#include <QColor>
#include <QRegion>

#include <optional>

class QWidget;

namespace qv::platform {

enum class PanelKind {
    curtain,             // managed, "below" layer: over the desktop, under the user's windows
    overlay,             // override-redirect above the user's windows (masks, notes, presenter, ...)
    notificationCorner,  // an overlay that also covers windows mapped over its area (banners)
};

// Levels of our own panels; only their order matters.
namespace PanelLevel {
inline constexpr int curtain = -1;
inline constexpr int mask = 25;
inline constexpr int statusPill = 25;
inline constexpr int notes = 27;
inline constexpr int notificationCorner = 999;
inline constexpr int presenter = 1000;
inline constexpr int keystrokeDisplay = 1000;
inline constexpr int edgeFlash = 1000;
inline constexpr int maskDrawing = 1001;
}  // namespace PanelLevel

struct PanelOptions {
    PanelKind kind = PanelKind::overlay;
    int level = PanelLevel::mask;
    // A window with an alpha channel (ARGB visual). Only honoured when set up before the native
    // window exists; without a compositing manager the panel shows opaque black where it is
    // transparent, so callers fall back to a shape or an opaque look (see isCompositing()).
    bool translucent = false;
    // An overlay that covers something another program shows in a pop-up (an override-redirect
    // menu, tooltip or list): when it is shown with its middle inside such a window, it stands
    // above that window for as long as both are shown. Pop-ups that appear later, and windows
    // that cover a whole display (a screen locker), stay above it.
    bool abovePopups = false;
    friend bool operator==(const PanelOptions&, const PanelOptions&) = default;
};

class Panels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Panels() override = default;

    // Makes a top-level widget a panel. Call before the widget is first shown (translucency and
    // the override-redirect flag need the native window not to exist yet); calling it again on a
    // panel changes its level only. The widget keeps its own geometry and visibility: show(),
    // hide() and setGeometry() as usual; showing it stacks it among our panels by level.
    virtual void setUp(QWidget* panel, const PanelOptions& options) = 0;
    virtual bool isPanel(const QWidget* panel) const = 0;
    virtual std::optional<PanelOptions> options(const QWidget* panel) const = 0;

    virtual void setLevel(QWidget* panel, int level) = 0;
    // Puts a shown panel above our other panels of the same level (as if shown again).
    virtual void orderFront(QWidget* panel) = 0;

    // Places the panel on a rectangle in design coordinates (points, origin at the bottom left of
    // the primary display, y up); frame() reads it back the same way.
    virtual void setFrame(QWidget* panel, const Rect& designFrame) = 0;
    virtual Rect frame(const QWidget* panel) const = 0;

    // Room around the frame for what the panel draws outside it (a shadow), in the widget's own
    // coordinates: the window reaches that far beyond the frame on each side. setFrame() and
    // frame() keep speaking of the frame alone, and the margins never take clicks (they pass to
    // whatever lies below). Changing the margins leaves the frame where it is. None by default.
    virtual void setFrameMargins(QWidget* panel, const QMargins& margins) = 0;
    virtual QMargins frameMargins(const QWidget* panel) const = 0;

    // The panel's opacity, 0 to 1 (seen only with a compositing manager), sent to the window
    // system at once: a step left waiting in a buffer until the next input event would keep a
    // panel half see-through for as long as nobody touches the mouse.
    virtual void setOpacity(QWidget* panel, double opacity) = 0;

    // The colour the window system fills the panel with the moment it appears, before the
    // program has painted it (none: left as it is). A curtain sets its look's main colour, so it
    // covers at once.
    virtual void setFirstFrameColour(QWidget* panel, const QColor& colour) = 0;

    // Clicks pass to whatever lies below while on.
    virtual void setClickThrough(QWidget* panel, bool on) = 0;
    virtual bool isClickThrough(const QWidget* panel) const = 0;

    // Limits what the panel shows (and where it takes clicks) to a region in the widget's own
    // coordinates; clearShape() shows the whole rectangle again.
    virtual void setShape(QWidget* panel, const QRegion& region) = 0;
    virtual void clearShape(QWidget* panel) = 0;
    virtual std::optional<QRegion> shape(const QWidget* panel) const = 0;

    // Focus only while editing: a panel that accepts focus may be made key; makeKey() gives it the
    // keyboard (when shown) and remembers the window that was active; resignKey(), hiding the panel
    // or setAcceptsFocus(false) hands the keyboard back to that window. makeKey() on a key panel
    // whose keyboard another window took since (a click elsewhere) takes it again.
    virtual void setAcceptsFocus(QWidget* panel, bool accepts) = 0;
    virtual bool acceptsFocus(const QWidget* panel) const = 0;
    virtual void makeKey(QWidget* panel) = 0;
    virtual void resignKey(QWidget* panel) = 0;
    virtual bool isKey(const QWidget* panel) const = 0;

    // Recorded only: X11 cannot leave a window out of another client's capture.
    virtual void setExcludedFromCapture(QWidget* panel, bool excluded) = 0;
    virtual bool isExcludedFromCapture(const QWidget* panel) const = 0;

    // Whether a compositing manager runs now.
    virtual bool isCompositing() const = 0;

    // Whether a curtain panel's first frame has reached the screen since it was last shown (false
    // for other kinds and while hidden); shownOnScreen() is emitted once per show when it has,
    // from the event loop.
    // Without a compositing manager that is when the window is viewable: the server fills it with
    // its first-frame colour as it maps it. With one, the compositing manager paints it later, and
    // may fade it in: a few points of the screen where no other window covers the panel are read
    // back (each compared and dropped, never kept) until each shows exactly what the panel itself
    // holds there, i.e. the panel at full opacity. A panel covered all over by other windows
    // cannot be seen, so it is not counted until a part of it shows (a fade in progress under the
    // covering window cannot be told from a finished one). A panel that cannot be confirmed within
    // a few seconds is given up on (and logged).
    virtual bool isShownOnScreen(const QWidget* panel) const = 0;
    // Looks now, rather than at the next poll, whether the panels not yet on the screen have
    // reached it (emitting shownOnScreen() for each that has).
    virtual void checkShownOnScreen() = 0;

    // Where other programs show notifications now, in design coordinates: mapped windows of the
    // notification window type, managed or not, and the pop-ups of notification daemons that do
    // not give their windows a type. Kept up to date (with a change signal) while a panel of the
    // notification-corner kind is shown; empty otherwise.
    virtual QList<Rect> notificationWindows() const = 0;

signals:
    void compositingChanged(bool compositing);
    void shownOnScreen(QWidget* panel);
    void notificationWindowsChanged();
};

}  // namespace qv::platform
