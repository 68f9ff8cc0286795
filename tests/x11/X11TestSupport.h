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
    const QList<Mark>& marks() const { return m_marks; }
    const QList<QRectF>& lines() const { return m_lines; }
    QString errorOutput() const { return m_stderr; }

private:
    std::unique_ptr<QProcess> m_process;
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

// Waits (processing events) until the predicate holds, up to `timeoutMs`.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Whether the image pixel has the colour within a small tolerance per channel.
bool colourNear(QRgb pixel, const QColor& expected, int tolerance = 8);

}  // namespace qv::x11test
