#include "Platform/X11/X11Accessibility.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QPointer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <unistd.h>

#include <cstring>
#include <functional>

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

constexpr const char* kFocusEvent = "object:state-changed:focused";
constexpr const char* kTextInsertEvent = "object:text-changed:insert";

// Characters that toolkits draw in place of a hidden text.
bool isMaskCharacter(char32_t c) {
    switch (c) {
    case U'*':
    case U'\u2022':  // bullet
    case U'\u25CF':  // black circle
    case U'\u2217':  // asterisk operator
    case U'\u25AA':  // black small square
    case U'\u2219':  // bullet operator
    case U'\u00B7':  // middle dot
    case U'\u26AB':  // medium black circle
        return true;
    default: return false;
    }
}

AtspiAccessible* asAccessible(void* p) { return static_cast<AtspiAccessible*>(p); }
const char* busNameOf(AtspiAccessible* a) {
    const AtspiObject* o = ATSPI_OBJECT(a);
    return o->app ? o->app->bus_name : nullptr;
}
DBusConnection* connectionOf(AtspiAccessible* a) {
    const AtspiObject* o = ATSPI_OBJECT(a);
    return o->app && o->app->bus ? o->app->bus : atspi_get_a11y_bus();
}

// One asynchronous question on the accessibility bus. The answer arrives on the main thread from
// the event loop (the bus is read there); `handle` runs with the reply, or with null on an error
// or the time-out. Nothing happens once the asker is gone.
struct PendingQuestion {
    QPointer<X11Accessibility> owner;
    std::function<void(X11Accessibility&, DBusMessage*)> handle;
};

void questionAnswered(DBusPendingCall* call, void* data) {
    auto* q = static_cast<PendingQuestion*>(data);
    DBusMessage* reply = dbus_pending_call_steal_reply(call);
    const bool ok = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (q->owner) q->handle(*q->owner, ok ? reply : nullptr);
    if (reply) dbus_message_unref(reply);
}

void forgetQuestion(void* data) { delete static_cast<PendingQuestion*>(data); }

bool ask(DBusConnection* bus, DBusMessage* message, X11Accessibility* owner,
         std::function<void(X11Accessibility&, DBusMessage*)> handle) {
    if (!bus || !message) {
        if (message) dbus_message_unref(message);
        return false;
    }
    DBusPendingCall* call = nullptr;
    const bool sent = dbus_connection_send_with_reply(bus, message, &call, 1000) && call;
    dbus_message_unref(message);
    if (!sent) return false;
    auto* q = new PendingQuestion{QPointer<X11Accessibility>(owner), std::move(handle)};
    if (!dbus_pending_call_set_notify(call, questionAnswered, q, forgetQuestion)) {
        delete q;
        dbus_pending_call_unref(call);
        return false;
    }
    dbus_pending_call_unref(call);
    return true;
}

void onEvent(AtspiEvent* event, void* userData) {
    auto* self = static_cast<X11Accessibility*>(userData);
    if (event && event->source && event->type) {
        if (std::strcmp(event->type, kFocusEvent) == 0)
            self->focusEvent(event->source, event->detail1 != 0);
        else if (std::strncmp(event->type, kTextInsertEvent, std::strlen(kTextInsertEvent)) == 0)
            self->textInserted(event->source, event->detail1);
    }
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
        atspi_event_listener_deregister(static_cast<AtspiEventListener*>(m_listener), kFocusEvent, nullptr);
        atspi_event_listener_deregister(static_cast<AtspiEventListener*>(m_listener), kTextInsertEvent, nullptr);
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
    AtspiEventListener* listener = atspi_event_listener_new(onEvent, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, kFocusEvent, &error)) {
        if (error) g_error_free(error);
        g_object_unref(listener);
        return false;
    }
    // Without text changes a masked text field that was empty when focused is never recognised;
    // such a field then stays "awaiting text" (plain typing held back), so this may fail.
    if (!atspi_event_listener_register(listener, kTextInsertEvent, &error) && error) {
        g_error_free(error);
        error = nullptr;
    }
    m_listener = listener;
    return true;
}

void X11Accessibility::publish(FocusSecurity security, std::int32_t pid, bool awaitingText) {
    m_report = FocusReport{security, pid, ++m_serial, awaitingText};
    // Reports are published from within the bus's dispatch: a listener that asks for the report
    // must not dispatch again (libdbus would wait for its own dispatch to end).
    const bool was = m_publishing;
    m_publishing = true;
    emit focusReported();
    m_publishing = was;
}

void X11Accessibility::focusEvent(void* source, bool gained) {
    AtspiAccessible* object = asAccessible(source);
    if (!gained) {
        // The element we judged lost focus and no other has claimed it (yet): cannot tell.
        if (object == m_focused) {
            g_object_unref(m_focused);
            m_focused = nullptr;
            ++m_focusGeneration;
            publish(FocusSecurity::unknown, m_report.pid, false);
        }
        return;
    }
    if (m_focused) g_object_unref(m_focused);
    m_focused = g_object_ref(object);
    ++m_focusGeneration;
    m_focusedIsTextField = false;
    const char* busName = busNameOf(object);
    const QByteArray sender = busName ? QByteArray(busName) : QByteArray();
    m_focusedSender = sender;
    const std::int32_t pid = m_pids.value(sender, 0);
    if (pid == 0 && !sender.isEmpty()) askPid(sender);
    if (pid == std::int32_t(::getpid())) {
        // One of our own widgets: asking the bus would be asking ourselves while we wait.
        publish(ownFocusSecurity(), pid, false);
        return;
    }
    // Unknown until the application has said what the element is.
    publish(FocusSecurity::unknown, pid, false);
    askRole();
}

void X11Accessibility::textInserted(void* source, int offset) {
    if (!m_focused || asAccessible(source) != m_focused) return;
    if (m_report.pid == std::int32_t(::getpid())) return;
    if (m_report.security == FocusSecurity::secure) return;  // stays secure while it has focus
    if (!m_focusedIsTextField) return;
    askLine(std::max(0, offset));
}

FocusSecurity X11Accessibility::ownFocusSecurity() const {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return FocusSecurity::unknown;
    QInputMethodQueryEvent query(Qt::ImHints);
    QCoreApplication::sendEvent(focus, &query);
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    return hints.testFlag(Qt::ImhHiddenText) ? FocusSecurity::secure : FocusSecurity::notSecure;
}

void X11Accessibility::askPid(const QByteArray& sender) {
    if (m_pidAsked.contains(sender)) return;
    m_pidAsked.insert(sender);
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    const char* name = sender.constData();
    if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    ask(atspi_get_a11y_bus(), m, this, [sender](X11Accessibility& self, DBusMessage* reply) {
        dbus_uint32_t pid = 0;
        if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) {
            self.m_pidAsked.remove(sender);  // asked again at its next focus change
            return;
        }
        self.m_pids.insert(sender, std::int32_t(pid));
        if (self.m_focusedSender != sender || self.m_report.pid != 0) return;
        // The focused element's report learns its process.
        if (std::int32_t(pid) == std::int32_t(::getpid()))
            self.publish(self.ownFocusSecurity(), std::int32_t(pid), false);
        else
            self.publish(self.m_report.security, std::int32_t(pid), self.m_report.awaitingText);
    });
}

void X11Accessibility::askRole() {
    AtspiAccessible* object = asAccessible(m_focused);
    const char* busName = busNameOf(object);
    const char* path = ATSPI_OBJECT(object)->path;
    if (!busName || !path) return;
    m_focusedIsTextField = false;
    const std::uint64_t generation = m_focusGeneration;
    DBusMessage* m = dbus_message_new_method_call(busName, path, "org.a11y.atspi.Accessible", "GetRole");
    ask(connectionOf(object), m, this, [generation](X11Accessibility& self, DBusMessage* reply) {
        if (generation != self.m_focusGeneration || !self.m_focused) return;  // the focus moved meanwhile
        dbus_uint32_t role = 0;
        if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) return;
        if (role == ATSPI_ROLE_PASSWORD_TEXT) {
            self.publish(FocusSecurity::secure, self.m_report.pid, false);
            return;
        }
        if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) {
            // A text field may still mask what it shows (GTK 4 publishes its hidden entries as
            // plain text fields): the text it shows tells.
            self.m_focusedIsTextField = true;
            self.askLine(0);
            return;
        }
        self.publish(FocusSecurity::notSecure, self.m_report.pid, false);
    });
}

void X11Accessibility::askLine(int offset) {
    AtspiAccessible* object = asAccessible(m_focused);
    const char* busName = busNameOf(object);
    const char* path = ATSPI_OBJECT(object)->path;
    if (!busName || !path) return;
    const std::uint64_t generation = m_focusGeneration;
    DBusMessage* m = dbus_message_new_method_call(busName, path, "org.a11y.atspi.Text", "GetStringAtOffset");
    const dbus_int32_t at = offset;
    const dbus_uint32_t granularity = ATSPI_TEXT_GRANULARITY_LINE;
    if (m) dbus_message_append_args(m, DBUS_TYPE_INT32, &at, DBUS_TYPE_UINT32, &granularity, DBUS_TYPE_INVALID);
    ask(connectionOf(object), m, this, [generation](X11Accessibility& self, DBusMessage* reply) {
        if (generation != self.m_focusGeneration || !self.m_focused) return;
        const FocusReport now = self.m_report;
        if (now.security == FocusSecurity::secure) return;  // stays secure while it has the focus
        const char* text = nullptr;
        dbus_int32_t start = 0, end = 0;
        const bool answered = reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32,
                                                             &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
        if (!answered) {
            // A toolkit whose text fields do not answer (Qt 5 publishes the role but no text
            // object) publishes its hidden fields with the password-text role: the role decides.
            if (now.security == FocusSecurity::unknown || now.awaitingText)
                self.publish(FocusSecurity::notSecure, now.pid, false);
            return;
        }
        const QString shown = QString::fromUtf8(text).trimmed();
        if (shown.isEmpty()) {
            if (now.security == FocusSecurity::unknown) self.publish(FocusSecurity::notSecure, now.pid, true);
            return;
        }
        bool masked = true;
        for (const char32_t c : shown.toUcs4()) masked = masked && isMaskCharacter(c);
        if (masked)
            self.publish(FocusSecurity::secure, now.pid, false);
        else if (now.security == FocusSecurity::unknown || now.awaitingText)
            self.publish(FocusSecurity::notSecure, now.pid, false);
    });
}

void X11Accessibility::dispatchPending() {
    // Only the accessibility bus's own messages: running the whole event loop here would re-enter
    // the key handler's callers.
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus || m_publishing) return;
    dbus_connection_read_write(bus, 0);
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

FocusReport X11Accessibility::focusReport() {
    if (!isAvailable()) return {};
    dispatchPending();
    return m_report;
}

}  // namespace qv::platform
