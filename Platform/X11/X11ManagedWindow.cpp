#include "Platform/ManagedWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qv::platform {
namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// A client message to the root, as EWMH asks of pagers and applications.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
}

}  // namespace

void presentManagedWindow(QWidget* window) {
    if (!window) return;
    window->show();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();

    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t id = xcb_window_t(window->winId());

    // The workspace the user is on now.
    const xcb_atom_t current = internAtom(c, "_NET_CURRENT_DESKTOP");
    auto* desk = xcb_get_property_reply(c, xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (desk && desk->format == 32 && xcb_get_property_value_length(desk) >= 4) {
        const std::uint32_t workspace = *static_cast<const std::uint32_t*>(xcb_get_property_value(desk));
        sendToRoot(c, root, id, internAtom(c, "_NET_WM_DESKTOP"), workspace, 1);
    }
    std::free(desk);
    // Source 1: a request of the application itself, in answer to the user.
    sendToRoot(c, root, id, internAtom(c, "_NET_ACTIVE_WINDOW"), 1, XCB_CURRENT_TIME, 0);
    xcb_flush(c);
}

}  // namespace qv::platform
