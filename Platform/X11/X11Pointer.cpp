#include "Platform/X11/X11Pointer.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11KeyTranslation.h"
#include "Platform/X11/X11RawInput.h"

#include <QMetaMethod>

// xcb/xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace qv::platform {

X11Pointer::X11Pointer(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent)
    : Pointer(parent), m_source(source), m_coordinates(std::move(coordinates)) {
    m_keymap = keyTranslatorForConnection(source.xcb());
    // A new keymap (another layout set, a new keyboard) renames the modifier bits: read it again.
    xcb_connection_t* c = source.xcb();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
    if (ext && ext->present) {
        m_xkbFirstEvent = ext->first_event;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD,
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0,
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0xFF, 0xFF,
                              nullptr);
        xcb_flush(c);
        m_handler = source.addHandler([this](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != m_xkbFirstEvent) return;
            // The XKB event's own kind sits in the second byte.
            const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(e)[1];
            if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
                m_keymap = keyTranslatorForConnection(m_source.xcb());
        });
    }
}

X11Pointer::~X11Pointer() {
    setMonitoring(false);
    if (m_handler) m_source.removeHandler(m_handler);
}

void X11Pointer::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&Pointer::mouseDown) || signal == QMetaMethod::fromSignal(&Pointer::scrolled))
        if (m_monitors++ == 0) setMonitoring(true);
}

void X11Pointer::disconnectNotify(const QMetaMethod& signal) {
    // Runs while Qt holds the signal lock: the raw input is let go from the event loop.
    const bool ours = signal == QMetaMethod::fromSignal(&Pointer::mouseDown) ||
                      signal == QMetaMethod::fromSignal(&Pointer::scrolled);
    if (!signal.isValid() || ours)
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_monitors = isSignalConnected(QMetaMethod::fromSignal(&Pointer::mouseDown)) +
                             isSignalConnected(QMetaMethod::fromSignal(&Pointer::scrolled));
                if (m_monitors == 0) setMonitoring(false);
            },
            Qt::QueuedConnection);
}

void X11Pointer::setMonitoring(bool on) {
    if (on == bool(m_rawButtons)) return;
    if (on) {
        if (!m_raw) m_raw = x11::RawInput::shared();
        if (!m_raw) return;  // no X Input 2.1: the monitors stay silent
        m_rawButtons = connect(m_raw.get(), &x11::RawInput::buttonPressed, this,
                               [this](int button, QPoint root) { rawButton(button, QPointF(root)); });
        m_raw->wantButtons(true);
    } else {
        disconnect(m_rawButtons);
        m_rawButtons = {};
        if (m_raw) m_raw->wantButtons(false);
    }
}

void X11Pointer::rawButton(int button, QPointF rootPixel) {
    // Buttons after the pointer mapping: 1 left, 3 right, 4 and 5 one wheel line step up and down
    // (touchpads' smooth scrolling arrives as such steps too).
    switch (button) {
    case 1:
    case 3: {
        const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
        emit mouseDown(MouseDownEvent{coords.toDesign(rootPixel), button == 3});
        return;
    }
    case 4:
    case 5:
        emit scrolled(ScrollEvent{button == 4 ? 1.0 : -1.0, false, m_raw ? m_raw->heldModifiers() : HeldModifiers{}});
        return;
    default:
        return;
    }
}

X11Pointer::Sample X11Pointer::sample() const {
    xcb_connection_t* c = m_source.xcb();
    Sample s;
    x11::Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_source.root()), nullptr));
    if (r) {
        s.root = QPointF(r->root_x, r->root_y);
        s.mask = r->mask;
    }
    m_source.dispatchSoon();
    return s;
}

Point X11Pointer::position() const {
    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    return coords.toDesign(sample().root);
}

HeldModifiers X11Pointer::currentModifiers() const {
    const std::uint32_t mods = sample().mask & 0xFF;
    if (m_keymap) return m_keymap->heldModifiers(mods);
    return KeyTranslator::usualHeldModifiers(mods);
}

}  // namespace qv::platform
