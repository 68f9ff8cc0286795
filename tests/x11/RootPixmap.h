#pragma once

// What a wallpaper setter (feh, nitrogen, hsetroot) does: a root-sized pixmap filled with
// rectangles of colour, its id published in _XROOTPMAP_ID. Made on Qt's own X connection, so it
// lives as long as the test's application.

#include <QColor>
#include <QGuiApplication>
#include <QList>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace qv::x11test {

class RootPixmap {
public:
    // Paints `areas` (root pixels) on a black root-sized pixmap and publishes it.
    bool publish(const QList<std::pair<QRect, QColor>>& areas) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return false;
        c = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, root, screen->width_in_pixels, screen->height_in_pixels);
        gc = xcb_generate_id(c);
        const std::uint32_t black = 0;
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &black);
        const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        for (const auto& [r, colour] : areas) {
            const std::uint32_t pixel = std::uint32_t(colour.rgb() & 0xffffff);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t rect{std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                                       std::uint16_t(r.height())};
            xcb_poly_fill_rectangle(c, pixmap, gc, 1, &rect);
        }
        auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID"), nullptr);
        if (!a) return false;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, a->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        std::free(a);
        sync();
        return true;
    }
    // Frees the pixmap; the published id goes stale, as when a setter exits without cleaning up.
    void free() {
        if (!c || !pixmap) return;
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
        pixmap = 0;
        sync();
    }
    ~RootPixmap() { free(); }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_pixmap_t pixmap = 0;
    xcb_gcontext_t gc = 0;
};

}  // namespace qv::x11test
