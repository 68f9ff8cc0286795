#pragma once

// Helpers for tests on a real X server: windows of another application (the qv_text_window
// helper, a separate process) and windows of our own (widgets of this process).

#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace qv::x11test {

// A text window of another process; see tests/x11/helpers/TextWindow.cpp for its arguments.
class HelperWindow {
public:
    struct Mark {
        int line = 0;
        int index = 0;
        QRectF rect;  // root pixels, top-left origin: advance box, ascent to descent
        QRectF ink;   // root pixels: the glyphs' tight box
    };

    HelperWindow() = default;
    ~HelperWindow();
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    // Starts the helper and waits (up to 15 s) until it has drawn and reported its places.
    bool start(const QStringList& arguments);
    void stop();

    QRect clientRect() const { return m_client; }   // root pixels
    quint32 windowId() const { return m_windowId; }
    qint64 pid() const;

    // Sends one command line (see TextWindow.cpp) and waits (up to `timeoutMs`) for its "ack".
    bool command(const QString& line, int timeoutMs = 15000);
    // Waits (processing events) for the next output line starting with `prefix` ("click",
    // "typed", ...), which is taken from the output; nothing on time-out.
    std::optional<QString> waitForOutput(const QString& prefix, int timeoutMs = 15000);
    const QList<Mark>& marks() const { return m_marks; }
    const QList<QRectF>& lines() const { return m_lines; }
    QString errorOutput() const { return m_stderr; }

private:
    void readOutput();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QStringList m_output;
    QRect m_client;
    quint32 m_windowId = 0;
    QList<Mark> m_marks;
    QList<QRectF> m_lines;
    QString m_stderr;
};

// The --rect argument "X,Y,W,H".
QString rectArg(const QRect& r);

// A plain window of ours in one colour. Managed by the window manager (framed) unless
// `bypassWindowManager`. Shown, raised and exposed on return (or fails the wait).
std::unique_ptr<QWidget> showOwnWindow(const QRect& rootRect, const QColor& colour, bool bypassWindowManager);

// A compositing manager (xcompmgr unless another command is given, e.g. picom with its
// options), started and stopped by a test.
class Compositor {
public:
    ~Compositor() { stop(); }
    // Starts it and waits until it owns the compositing selection (up to 10 s).
    bool start(const QStringList& command = {QStringLiteral("xcompmgr")});
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
};

// picom's shipped sample configuration (/usr/share/doc/picom/examples/picom.sample.conf) written
// to `path`, with vsync off (Xvfb offers no vsync and picom refuses to start with it), and with
// `extra` lines appended. False when it cannot be read or written.
bool writePicomSampleConfig(const QString& path, const QStringList& extra = {});

// Reads a rectangle of the screen (root pixels) over and over, on a thread and an X connection of
// its own, so the test's event loop keeps running meanwhile: frame by frame as near as a client
// can see them. `judge` runs on that thread for each frame and says whether it is bad.
class ScreenWatcher {
public:
    ScreenWatcher(const QRect& rootRect, std::function<bool(const QImage&)> judge);
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;
    // Stops reading (also on destruction); the counts stay.
    void stop();
    int frames() const;
    int badFrames() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Whether a compositing manager owns _NET_WM_CM_S<screen> now (asked on a connection of its own).
bool compositorRunning();

// A RandR monitor ("xrandr --setmonitor"), for a second display on the one Xvfb screen: on no
// output by default, or on Xvfb's output "screen" (which then no longer counts as a monitor of its
// own). A name starting with "*" makes it the primary. removeMonitor() takes it away. Both wait
// for xrandr to finish.
bool addMonitor(const QString& name, const QRect& rootPixels, const QString& output = QStringLiteral("none"));
bool removeMonitor(const QString& name);

// Runs xdotool with the arguments (pointer moves, clicks, typing through XTest); true when it
// finished well.
bool xdotool(const QStringList& arguments);

// A connection of the test's own for looking at the server as any other client would.
class Probe {
public:
    Probe();
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool ok() const { return m_conn != nullptr; }
    quint32 root() const { return m_root; }
    quint32 atom(const char* name) const;
    // The root's children, bottom to top.
    QList<quint32> rootChildren() const;
    // The ancestor of the window that is a child of the root (its frame, for a managed window).
    quint32 topLevelOf(quint32 window) const;
    // Where `window`'s top-level lies among the root's children (-1 when it is not there).
    int stackIndex(quint32 window) const;
    // The 32-bit items of a property (cardinals, atoms, windows); empty when absent.
    QList<quint32> property(quint32 window, const char* name) const;
    void setCardinal(quint32 window, const char* name, quint32 value);
    void deleteProperty(quint32 window, const char* name);
    quint32 activeWindow() const;  // _NET_ACTIVE_WINDOW
    quint32 inputFocus() const;
    // Root-pixel rectangle of a window (border included).
    QRect geometry(quint32 window) const;
    bool isViewable(quint32 window) const;
    // Lowers `window` just under `sibling` from this connection (as another client may).
    void stackBelow(quint32 window, quint32 sibling);

private:
    xcb_connection_t* m_conn = nullptr;
    quint32 m_root = 0;
};

// Waits (processing events) until the predicate holds, up to `timeoutMs`.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 15000);

// Whether the image pixel has the colour within a small tolerance per channel.
bool colourNear(QRgb pixel, const QColor& expected, int tolerance = 8);

}  // namespace qv::x11test
