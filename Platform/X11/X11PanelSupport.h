#pragma once

// Small helpers the sources of X11Panels share (not part of the platform's interface).

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>

namespace qv::platform::x11::panels {

inline std::uint32_t nativeId(const QWidget* w) { return w ? std::uint32_t(w->internalWinId()) : 0; }

// Qt's logical pixels to the server's.
inline QRect toPixels(const QRect& logical, double dpr) {
    const int x0 = int(std::lround(logical.x() * dpr)), y0 = int(std::lround(logical.y() * dpr));
    const int x1 = int(std::lround((logical.x() + logical.width()) * dpr));
    const int y1 = int(std::lround((logical.y() + logical.height()) * dpr));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

inline QRect pixelsOf(const QWidget* w) { return toPixels(w->geometry(), w->devicePixelRatioF()); }

// Every display, in root pixels.
inline QList<QRect> displayPixels() {
    QList<QRect> out;
    for (const QScreen* s : QGuiApplication::screens()) out.append(toPixels(s->geometry(), s->devicePixelRatio()));
    return out;
}

// Whether a frame (root pixels) covers a whole display (a screen locker, a full-screen window).
inline bool coversADisplay(const QRect& frame, const QList<QRect>& displays) {
    for (const QRect& d : displays)
        if (frame.contains(d)) return true;
    return false;
}

// Where a notification-corner panel at `area` (root pixels) grows: the panel and the top-right
// quarter of every display it touches.
inline QRect cornerReach(const QRect& area, const QList<QRect>& displays) {
    QRect reach = area;
    for (const QRect& d : displays)
        if (d.intersects(area)) reach |= QRect(d.center().x(), d.top(), d.right() - d.center().x() + 1, d.height() / 2);
    return reach;
}

// Qt's own connection to the X server (null off Qt's xcb platform).
inline xcb_connection_t* qtConnection() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x = app->nativeInterface<QNativeInterface::QX11Application>()) return x->connection();
    return nullptr;
}

// Sends what Qt's own connection holds in its buffer. Qt flushes it when X events arrive or
// the event loop goes to sleep; a change made from a timer on a busy loop can wait for either.
inline void flushQtConnection() {
    if (xcb_connection_t* qt = qtConnection()) xcb_flush(qt);
}

}  // namespace qv::platform::x11::panels
