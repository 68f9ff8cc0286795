// A curtain panel's first frame: the colour the server fills it with as it maps it, and whether
// it has reached the screen (Panels::isShownOnScreen explains the rule).

#include "Platform/X11/X11Panels.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11PanelSupport.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace qv::platform {

namespace {

Q_LOGGING_CATEGORY(lcOnScreen, "panels")

using x11::Reply;
using namespace x11::panels;

constexpr int kSampleGrid = 4;              // points across and down a panel
constexpr int kSameColourTolerance = 2;     // per channel: the same pixel, composited at full opacity
constexpr int kShadowMargin = 24;           // root pixels around a window that its shadow may darken
constexpr qint64 kGiveUpOnScreenMs = 3000;  // the callers' own caps are far shorter

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The root's child that holds the window (its window manager frame, or itself).
std::uint32_t topLevelOf(xcb_connection_t* c, std::uint32_t root, std::uint32_t window) {
    std::uint32_t top = window;
    for (int depth = 0; depth < 8; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!t || t->parent == root || t->parent == XCB_WINDOW_NONE) break;
        top = t->parent;
    }
    return top;
}

}  // namespace

void X11Panels::setFirstFrameColour(QWidget* panel, const QColor& colour) {
    Record* r = find(panel);
    if (!r || r->firstFrame == colour) return;
    r->firstFrame = colour;
    applyFirstFrameColour(*r);
}

void X11Panels::applyFirstFrameColour(const Record& r) {
    const std::uint32_t w = nativeId(r.widget);
    if (!w || !r.firstFrame.isValid()) return;  // applied when the native window appears (Show)
    // The server fills a window's background on every exposure before the client paints: with a
    // colour there instead of Qt's "none", the panel covers what lies below from its first map.
    // (24-bit TrueColor, as every server this runs on; other visuals get a near colour.)
    const QRgb c = r.firstFrame.rgb();
    const std::uint32_t pixel = (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) | std::uint32_t(qBlue(c));
    xcb_change_window_attributes(m_source.xcb(), w, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(m_source.xcb());
}

void X11Panels::watchOnScreen(Record& r) {
    r.onScreen = false;
    r.watching = true;
    r.watchedSince = m_clock.elapsed();
    m_onScreenPoll->start();
}

void X11Panels::checkShownOnScreen() {
    if (m_onScreenPoll->isActive()) checkOnScreen();
}

void X11Panels::scheduleOnScreenCheck() {
    if (m_onScreenCheckPosted || !m_onScreenPoll->isActive()) return;
    m_onScreenCheckPosted = true;
    QMetaObject::invokeMethod(this, [this] { checkOnScreen(); }, Qt::QueuedConnection);
}

bool X11Panels::reachedScreen(const Record& r, bool& coveredAllOver) {
    coveredAllOver = false;
    const std::uint32_t w = nativeId(r.widget);
    if (!w) return false;
    xcb_connection_t* c = m_source.xcb();
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    // Viewable: the server has filled it with its first-frame colour on the screen.
    if (!m_compositing && r.firstFrame.isValid()) return true;

    // With a compositing manager: the points of the panel that no window above it covers.
    Reply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, m_source.root(), 0, 0), nullptr));
    if (!own || !at) return false;
    const QRect client(at->dst_x, at->dst_y, own->width, own->height);
    const std::vector<QPoint> points = visiblePoints(w, client, coveredAllOver);
    if (points.empty()) return false;
    // Seen at full opacity: the screen shows exactly what the panel itself holds there (its own
    // pixels, as the server keeps them for the compositing manager). A panel still fading in
    // shows a blend with what lies behind it.
    std::vector<QPoint> local;
    for (const QPoint& p : points) local.push_back(p - client.topLeft());
    const std::vector<std::optional<QRgb>> held = readPixels(w, client.size(), local);
    const std::vector<std::optional<QRgb>> now = readPixels(m_source.root(), rootSize(), points);
    for (size_t k = 0; k < points.size(); ++k) {
        if (!held[k] || !now[k]) return false;  // unreadable: cannot tell
        if (!near(*now[k], *held[k], kSameColourTolerance)) return false;
    }
    return true;
}

std::vector<QPoint> X11Panels::visiblePoints(std::uint32_t w, const QRect& client, bool& coveredAllOver) {
    xcb_connection_t* c = m_source.xcb();
    const std::uint32_t top = topLevelOf(c, m_source.root(), w);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const std::vector<std::uint32_t> order(kids, kids + xcb_query_tree_children_length(tree.p));  // bottom to top
    const auto self = std::find(order.begin(), order.end(), top);
    if (self == order.end()) return {};
    const std::vector<std::uint32_t> above(self + 1, order.end());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (std::uint32_t o : above) {
        attributeCookies.push_back(xcb_get_window_attributes(c, o));
        geometryCookies.push_back(xcb_get_geometry(c, o));
    }
    QRegion covered, shadowed;
    for (size_t i = 0; i < above.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> oa(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> og(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (oa && og && oa->map_state == XCB_MAP_STATE_VIEWABLE) {
            const QRect o(og->x, og->y, og->width + 2 * og->border_width, og->height + 2 * og->border_width);
            covered += o;
            shadowed += o.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
        }
    }
    // What of the panel no other window covers, kept clear of the shadows a compositing manager
    // may draw around the windows above it where enough is left.
    QRegion visible = QRegion(client) - shadowed;
    if (visible.isEmpty()) visible = QRegion(client) - covered;
    if (visible.isEmpty()) {
        coveredAllOver = true;  // nothing of it can be seen: it cannot be told here
        return {};
    }
    std::vector<QPoint> points;
    for (int j = 0; j < kSampleGrid; ++j)
        for (int i = 0; i < kSampleGrid; ++i) {
            const QPoint p(client.x() + (2 * i + 1) * client.width() / (2 * kSampleGrid),
                           client.y() + (2 * j + 1) * client.height() / (2 * kSampleGrid));
            if (visible.contains(p)) points.push_back(p);
        }
    if (points.empty()) {
        // The grid is covered: the middles of the largest parts that are not.
        std::vector<QRect> parts(visible.begin(), visible.end());
        std::sort(parts.begin(), parts.end(),
                  [](const QRect& a, const QRect& b) { return qint64(a.width()) * a.height() > qint64(b.width()) * b.height(); });
        for (size_t k = 0; k < parts.size() && k < size_t(kSampleGrid * kSampleGrid); ++k) points.push_back(parts[k].center());
    }
    return points;
}

std::vector<std::optional<QRgb>> X11Panels::readPixels(std::uint32_t drawable, const QSize& size,
                                                        const std::vector<QPoint>& points) {
    // One pixel per request, all sent before the first answer is read: one round trip. Each is
    // compared and dropped; no picture of the screen is kept.
    xcb_connection_t* c = m_source.xcb();
    const QRect area(QPoint(0, 0), size);  // a point outside would only earn an error
    std::vector<std::optional<xcb_get_image_cookie_t>> cookies;
    cookies.reserve(points.size());
    for (const QPoint& p : points) {
        if (!area.contains(p)) {
            cookies.emplace_back();
            continue;
        }
        cookies.push_back(
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(p.x()), std::int16_t(p.y()), 1, 1, ~0u));
    }
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::optional<QRgb>> out;
    out.reserve(points.size());
    for (const std::optional<xcb_get_image_cookie_t>& cookie : cookies) {
        if (!cookie) {
            out.emplace_back();
            continue;
        }
        Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(c, *cookie, nullptr));
        // A 24-bit TrueColor drawable (32 bits a pixel), as every server this runs on; any other
        // reads as unknown.
        if (!img || img->depth != 24 || xcb_get_image_data_length(img.p) < 4) {
            out.emplace_back();
            continue;
        }
        const std::uint8_t* d = xcb_get_image_data(img.p);
        const std::uint32_t v = lsbFirst ? (std::uint32_t(d[2]) << 16 | std::uint32_t(d[1]) << 8 | d[0])
                                         : (std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3]);
        out.emplace_back(qRgb(int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)));
    }
    m_source.dispatchSoon();
    return out;
}

QSize X11Panels::rootSize() const {
    xcb_connection_t* c = m_source.xcb();
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == m_source.root()) return QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    return QSize();
}

bool X11Panels::seenSince(qint64 watchedSince) const {
    for (const Record& r : m_records)
        if (r.widget && r.widget->isVisible() && r.onScreen && r.seenByPixels && r.watchedSince >= watchedSince) return true;
    return false;
}

void X11Panels::checkOnScreen() {
    m_onScreenCheckPosted = false;
    std::vector<QPointer<QWidget>> shown;
    bool waiting = false;
    for (Record& r : m_records) {
        if (!r.watching) continue;
        if (!r.widget || !r.widget->isVisible()) {
            r.watching = false;
            continue;
        }
        bool coveredAllOver = false;
        if (reachedScreen(r, coveredAllOver)) {
            r.watching = false;
            r.onScreen = true;
            r.seenByPixels = true;
            shown.emplace_back(r.widget.data());
        } else if (coveredAllOver && seenSince(r.watchedSince)) {
            // Covered all over: a compositing manager fades each window from its map, so one
            // shown no earlier and seen at full opacity means this one is done too.
            r.watching = false;
            r.onScreen = true;
            shown.emplace_back(r.widget.data());
        } else if (m_clock.elapsed() - r.watchedSince > kGiveUpOnScreenMs) {
            r.watching = false;
            qCWarning(lcOnScreen) << "a curtain panel was not seen on the screen within" << kGiveUpOnScreenMs << "ms";
        } else {
            waiting = true;
        }
    }
    if (!waiting) m_onScreenPoll->stop();
    for (const QPointer<QWidget>& w : shown)
        if (w && isShownOnScreen(w)) emit shownOnScreen(w);
}

}  // namespace qv::platform
