#include "InputDriver.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv::x11test {

std::unique_ptr<InputDriver> InputDriver::open() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<InputDriver> d(new InputDriver);
    d->m_conn = c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    d->m_root = xcb_setup_roots_iterator(setup).data->root;
    d->m_minKeycode = setup->min_keycode;
    d->m_maxKeycode = setup->max_keycode;
    const int count = d->m_maxKeycode - d->m_minKeycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, d->m_minKeycode, count), nullptr);
    if (map) {
        d->m_keysymsPerCode = map->keysyms_per_keycode;
        const int n = xcb_get_keyboard_mapping_keysyms_length(map);
        d->m_keymap.reset(new std::uint32_t[n]);
        std::memcpy(d->m_keymap.get(), xcb_get_keyboard_mapping_keysyms(map), n * sizeof(std::uint32_t));
        std::free(map);
    }
    return d;
}

InputDriver::~InputDriver() {
    if (m_conn) xcb_disconnect(m_conn);
}

std::uint8_t InputDriver::keycode(std::uint32_t keysym) const {
    if (!m_keymap) return 0;
    for (int code = m_minKeycode; code <= m_maxKeycode; ++code)
        for (int i = 0; i < m_keysymsPerCode; ++i)
            if (m_keymap[(code - m_minKeycode) * m_keysymsPerCode + i] == keysym) return std::uint8_t(code);
    return 0;
}

void InputDriver::keyDown(std::uint32_t keysym) {
    xcb_test_fake_input(m_conn, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_conn);
}

void InputDriver::keyUp(std::uint32_t keysym) {
    xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_conn);
}

void InputDriver::chord(std::initializer_list<std::uint32_t> keysyms) {
    for (std::uint32_t k : keysyms) keyDown(k);
    std::vector<std::uint32_t> reverse(keysyms);
    for (auto it = reverse.rbegin(); it != reverse.rend(); ++it) keyUp(*it);
    sync();
}

void InputDriver::moveTo(QPoint p) {
    xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()), std::int16_t(p.y()), 0);
    sync();
}

void InputDriver::button(int button, bool press) {
    xcb_test_fake_input(m_conn, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(m_conn);
}

void InputDriver::click(int b) {
    button(b, true);
    button(b, false);
    sync();
}

void InputDriver::sync() {
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

QImage InputDriver::grab(const QRect& r) const {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        m_conn,
        xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
        nullptr);
    if (!reply) return {};
    QImage image(r.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int stride = xcb_get_image_data_length(reply) / r.height();
    for (int y = 0; y < r.height(); ++y) std::memcpy(image.scanLine(y), data + y * stride, r.width() * 4);
    std::free(reply);
    return image;
}

QPoint InputDriver::pointer() const {
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr);
    if (!p) return {};
    const QPoint at(p->root_x, p->root_y);
    std::free(p);
    return at;
}

bool InputDriver::viewable(std::uint32_t window) const {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr);
    if (!a) return false;
    const bool result = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return result;
}

QRect InputDriver::rootGeometry(std::uint32_t window) const {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
    if (!g) return {};
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, window, m_root, 0, 0), nullptr);
    QRect r(t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

bool InputDriver::killSelectionOwner(const char* selection) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(std::strlen(selection)), selection), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom->atom), nullptr);
    std::free(atom);
    if (!owner) return false;
    const std::uint32_t window = owner->owner;
    std::free(owner);
    if (window == XCB_NONE) return false;
    xcb_kill_client(m_conn, window);
    sync();
    return true;
}

}  // namespace qv::x11test
