#include "Platform/X11/X11Accessibility.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace qv::platform {

namespace {

constexpr int kTimeoutMs = 250;

// One property read with a short time-out. A plain message: an interface object would first
// introspect the service, which a silent bus lets run for Qt's 25 s default.
bool accessibilityBusEnabled() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = session.call(get, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool qtRunsGlib() {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    return d && d->inherits("QEventDispatcherGlib");
}

void onFocusEvent(AtspiEvent* event, void* userData) {
    auto* self = static_cast<X11Accessibility*>(userData);
    if (event && event->source) self->focusEvent(event->source, event->detail1 != 0);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

X11Accessibility::X11Accessibility(QObject* parent) : Accessibility(parent) {}

bool X11Accessibility::isAvailable() const {
    if (!m_triedSetUp) {
        m_triedSetUp = true;
        m_available = const_cast<X11Accessibility*>(this)->setUp();
    }
    return m_available;
}

X11Accessibility::~X11Accessibility() {
    if (m_listener) {
        atspi_event_listener_deregister(static_cast<AtspiEventListener*>(m_listener), "object:state-changed:focused",
                                        nullptr);
        g_object_unref(m_listener);
    }
    if (m_focused) g_object_unref(m_focused);
}

bool X11Accessibility::setUp() {
    if (!qtRunsGlib() || !accessibilityBusEnabled()) return false;
    const int init = atspi_init();
    if (init != 0 && init != 1) return false;  // 1: already initialised in this process
    if (!atspi_get_a11y_bus()) return false;
    atspi_set_timeout(kTimeoutMs, kTimeoutMs);
    AtspiEventListener* listener = atspi_event_listener_new(onFocusEvent, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, "object:state-changed:focused", &error)) {
        if (error) g_error_free(error);
        g_object_unref(listener);
        return false;
    }
    m_listener = listener;
    return true;
}

void X11Accessibility::focusEvent(void* source, bool gained) {
    auto* object = static_cast<AtspiAccessible*>(source);
    if (!gained) {
        // The element we judged lost focus and no other has claimed it (yet): cannot tell.
        if (object == m_focused) {
            g_object_unref(m_focused);
            m_focused = nullptr;
            m_security = FocusSecurity::unknown;
        }
        return;
    }
    if (m_focused) g_object_unref(m_focused);
    m_focused = g_object_ref(object);
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error) {
        g_error_free(error);
        m_security = FocusSecurity::unknown;
        return;
    }
    if (role == ATSPI_ROLE_PASSWORD_TEXT) {
        m_security = FocusSecurity::secure;
        return;
    }
    gchar* name = atspi_accessible_get_role_name(object, &error);
    if (error) {
        g_error_free(error);
        m_security = FocusSecurity::unknown;
        return;
    }
    const bool password = name && QString::fromUtf8(name).contains(QStringLiteral("password"), Qt::CaseInsensitive);
    g_free(name);
    m_security = password ? FocusSecurity::secure : FocusSecurity::notSecure;
}

void X11Accessibility::dispatchPending() {
    // Only the accessibility bus's own messages: running the whole event loop here would re-enter
    // the key handler's callers.
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus) return;
    dbus_connection_read_write(bus, 0);
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

FocusSecurity X11Accessibility::focusedElementSecurity() {
    if (!isAvailable()) return FocusSecurity::unknown;
    dispatchPending();
    return m_security;
}

}  // namespace qv::platform
