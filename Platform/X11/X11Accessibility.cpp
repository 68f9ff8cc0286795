#include "Platform/X11/X11Accessibility.h"
#include "Platform/X11/X11AccessibilityBus.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QPointer>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <unistd.h>

#include <QTimer>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace qv::platform {

namespace {

constexpr int kTimeoutMs = 250;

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

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr int kMaxQueryElements = 4000;  // a walk that meets more gives up (cannot tell)
constexpr int kMaxQueryDepth = 40;
// Pauses before the query asks again (a program not registered yet, its window not active yet
// in its own eyes, no focused element yet): about 3 s in all.
constexpr int kQueryPausesMs[] = {60, 120, 250, 400, 700, 1200};

// A method of an object on the accessibility bus, asked without waiting.
bool askObject(X11Accessibility* owner, const QByteArray& bus, const QByteArray& path, const char* interface,
               const char* method, std::function<void(X11Accessibility&, DBusMessage*)> handle) {
    DBusMessage* m = dbus_message_new_method_call(bus.constData(), path.constData(), interface, method);
    return ask(atspi_get_a11y_bus(), m, owner, std::move(handle));
}

bool askProperty(X11Accessibility* owner, const QByteArray& bus, const QByteArray& path, const char* property,
                 std::function<void(X11Accessibility&, DBusMessage*)> handle) {
    DBusMessage* m =
        dbus_message_new_method_call(bus.constData(), path.constData(), "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.a11y.atspi.Accessible";
    if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    return ask(atspi_get_a11y_bus(), m, owner, std::move(handle));
}

struct ObjectRef {
    QByteArray bus;
    QByteArray path;
};

// The answer of GetChildren: a(so).
std::optional<QList<ObjectRef>> childrenOf(DBusMessage* reply) {
    if (!reply) return std::nullopt;
    DBusMessageIter it, array;
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QList<ObjectRef> out;
    dbus_message_iter_recurse(&it, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter ref;
        dbus_message_iter_recurse(&array, &ref);
        const char* bus = nullptr;
        const char* path = nullptr;
        if (dbus_message_iter_get_arg_type(&ref) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&ref, &bus);
        dbus_message_iter_next(&ref);
        if (dbus_message_iter_get_arg_type(&ref) == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(&ref, &path);
        if (bus && path && std::strcmp(path, "/org/a11y/atspi/null") != 0) out.append({QByteArray(bus), QByteArray(path)});
        dbus_message_iter_next(&array);
    }
    return out;
}

// The answer of GetState: au, the state bits in words of 32.
std::optional<std::uint64_t> statesOf(DBusMessage* reply) {
    if (!reply) return std::nullopt;
    DBusMessageIter it, array;
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_message_iter_recurse(&it, &array);
    std::uint64_t bits = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t v = 0;
        dbus_message_iter_get_basic(&array, &v);
        bits |= std::uint64_t(v) << (32 * word);
        dbus_message_iter_next(&array);
    }
    return bits;
}

bool hasState(std::uint64_t states, AtspiStateType state) { return (states >> unsigned(state)) & 1U; }

// The answer of Properties.Get for a string property: v(s).
std::optional<QString> stringPropertyOf(DBusMessage* reply) {
    if (!reply) return std::nullopt;
    DBusMessageIter it, variant;
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&it, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&variant, &text);
    return QString::fromUtf8(text ? text : "");
}

// Whether a top-level element named `name` is the window titled `title`. Toolkits may add the
// program's name to the title they give the window manager ("Unlock — KeePassXC").
bool namesWindow(const QString& name, const QString& title) {
    const QString n = name.trimmed();
    const QString t = title.trimmed();
    if (n.isEmpty() || t.isEmpty()) return false;
    if (n == t) return true;
    if (!t.startsWith(n)) return false;
    const QString rest = t.mid(n.size()).trimmed();
    return rest.startsWith(u'\u2014') || rest.startsWith(u'-') || rest.startsWith(u'\u2013');
}

// Roles of elements that take typed text as plain, editable text; only these can be judged not
// secure. A terminal never is (it publishes neither what its program hides nor that it hides it).
bool isTextFieldRole(dbus_uint32_t role) {
    return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_EDITBAR;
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

// The query under way (at most one).
struct X11Accessibility::Query {
    std::uint64_t id = 0;
    std::int32_t pid = 0;
    QString title;
    int attempt = 0;
    int outstanding = 0;  // questions of this attempt not yet answered
    int elements = 0;     // elements asked for their state in this attempt
    bool found = false;
};

X11Accessibility::X11Accessibility(QObject* parent) : X11Accessibility(QDBusConnection::sessionBus(), parent) {}

X11Accessibility::X11Accessibility(QDBusConnection sessionBus, QObject* parent)
    : Accessibility(parent), m_sessionBus(std::move(sessionBus)) {}

bool X11Accessibility::isAvailable() const {
    if (!m_triedSetUp) {
        m_triedSetUp = true;
        if (qtRunsGlib()) {
            auto* self = const_cast<X11Accessibility*>(this);
            askAccessibilityEnabled(m_sessionBus, self, [self](bool on) { self->switchAnswered(on); });
        }
    }
    return m_available;
}

void X11Accessibility::switchAnswered(bool on) {
    m_available = on && setUp();
    if (!m_available) return;
    const std::int32_t pid = std::exchange(m_waitingQueryPid, 0);
    if (pid != 0) queryFocus(pid, std::exchange(m_waitingQueryTitle, QString()));
}

X11Accessibility::~X11Accessibility() {
    if (m_listener) {
        atspi_event_listener_deregister(static_cast<AtspiEventListener*>(m_listener), kFocusEvent, nullptr);
        atspi_event_listener_deregister(static_cast<AtspiEventListener*>(m_listener), kTextInsertEvent, nullptr);
        g_object_unref(m_listener);
    }
}

bool X11Accessibility::setUp() {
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

void X11Accessibility::publish(FocusSecurity security, std::int32_t pid, bool awaitingText, bool pending) {
    m_report = FocusReport{security, pid, ++m_serial, awaitingText, pending};
    // Reports are published from within the bus's dispatch: a listener that asks for the report
    // must not dispatch again (libdbus would wait for its own dispatch to end).
    const bool was = m_publishing;
    m_publishing = true;
    emit focusReported();
    m_publishing = was;
}

void X11Accessibility::focusEvent(void* source, bool gained) {
    AtspiAccessible* object = asAccessible(source);
    const char* busName = busNameOf(object);
    const char* objectPath = ATSPI_OBJECT(object)->path;
    const QByteArray sender = busName ? QByteArray(busName) : QByteArray();
    const QByteArray path = objectPath ? QByteArray(objectPath) : QByteArray();
    if (!gained) {
        // The element we judged lost focus and no other has claimed it (yet): cannot tell.
        if (m_haveFocused && sender == m_focusedSender && path == m_focusedPath) {
            m_haveFocused = false;
            ++m_focusGeneration;
            publish(FocusSecurity::unknown, m_report.pid, false, false);
        }
        return;
    }
    const std::int32_t pid = m_pids.value(sender, 0);
    if (pid == 0 && !sender.isEmpty()) {
        // Judged once its process is known: a program in the background (a browser's web
        // process) must not take the place of the active window's focus.
        m_deferredSender = sender;
        m_deferredPath = path;
        askPid(sender);
        return;
    }
    focusGained(sender, path, pid);
}

void X11Accessibility::focusGained(QByteArray sender, QByteArray path, std::int32_t pid) {
    m_deferredSender.clear();
    m_deferredPath.clear();
    // Only the program of the active window (once one was named) says where the keyboard goes.
    if (m_activePid != 0 && pid != m_activePid) return;
    // The program's own focus change is newer than anything a query of it could still find.
    if (m_query && pid == m_query->pid) {
        m_query.reset();
        ++m_queryGeneration;
    }
    focusOn(sender, path, pid);
}

void X11Accessibility::focusOn(const QByteArray& sender, const QByteArray& path, std::int32_t pid) {
    m_haveFocused = !sender.isEmpty() && !path.isEmpty();
    m_focusedSender = sender;
    m_focusedPath = path;
    ++m_focusGeneration;
    m_focusedIsTextField = false;
    if (pid == std::int32_t(::getpid())) {
        // One of our own widgets: asking the bus would be asking ourselves while we wait.
        publish(ownFocusSecurity(), pid, false, false);
        return;
    }
    // Unknown until the application has said what the element is.
    publish(FocusSecurity::unknown, pid, false, m_haveFocused);
    if (m_haveFocused) askRole();
}

void X11Accessibility::textInserted(void* source, int offset) {
    AtspiAccessible* object = asAccessible(source);
    const char* busName = busNameOf(object);
    const char* path = ATSPI_OBJECT(object)->path;
    if (!m_haveFocused || !busName || !path || m_focusedSender != busName || m_focusedPath != path) return;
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
            if (self.m_deferredSender == sender) self.m_deferredSender.clear();  // cannot tell whose
            return;
        }
        self.m_pids.insert(sender, std::int32_t(pid));
        // A focus change that waited for its process.
        if (self.m_deferredSender == sender) self.focusGained(sender, self.m_deferredPath, std::int32_t(pid));
    });
}

void X11Accessibility::askRole() {
    const std::uint64_t generation = m_focusGeneration;
    askObject(this, m_focusedSender, m_focusedPath, "org.a11y.atspi.Accessible", "GetRole",
              [generation](X11Accessibility& self, DBusMessage* reply) {
                  if (generation != self.m_focusGeneration || !self.m_haveFocused) return;  // the focus moved meanwhile
                  dbus_uint32_t role = 0;
                  if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
                      self.publish(FocusSecurity::unknown, self.m_report.pid, false, false);
                      return;
                  }
                  if (role == ATSPI_ROLE_PASSWORD_TEXT) {
                      self.publish(FocusSecurity::secure, self.m_report.pid, false, false);
                      return;
                  }
                  if (isTextFieldRole(role)) {
                      self.askEditable();
                      return;
                  }
                  // A terminal, a document, a filler, a panel, an embedded element: what is typed
                  // there may be a secret that is not published as one.
                  self.publish(FocusSecurity::unknown, self.m_report.pid, false, false);
              });
}

void X11Accessibility::askEditable() {
    const std::uint64_t generation = m_focusGeneration;
    askObject(this, m_focusedSender, m_focusedPath, "org.a11y.atspi.Accessible", "GetState",
              [generation](X11Accessibility& self, DBusMessage* reply) {
                  if (generation != self.m_focusGeneration || !self.m_haveFocused) return;
                  const auto states = statesOf(reply);
                  if (!states || !hasState(*states, ATSPI_STATE_EDITABLE)) {
                      // Typing does not go into this text: where it goes cannot be told.
                      self.publish(FocusSecurity::unknown, self.m_report.pid, false, false);
                      return;
                  }
                  // A text field may still mask what it shows (GTK 4 publishes its hidden entries
                  // as plain text fields): the text it shows tells.
                  self.m_focusedIsTextField = true;
                  self.askLine(0);
              });
}

void X11Accessibility::askLine(int offset) {
    const std::uint64_t generation = m_focusGeneration;
    DBusMessage* m = dbus_message_new_method_call(m_focusedSender.constData(), m_focusedPath.constData(),
                                                  "org.a11y.atspi.Text", "GetStringAtOffset");
    const dbus_int32_t at = offset;
    const dbus_uint32_t granularity = ATSPI_TEXT_GRANULARITY_LINE;
    if (m) dbus_message_append_args(m, DBUS_TYPE_INT32, &at, DBUS_TYPE_UINT32, &granularity, DBUS_TYPE_INVALID);
    ask(atspi_get_a11y_bus(), m, this, [generation](X11Accessibility& self, DBusMessage* reply) {
        if (generation != self.m_focusGeneration || !self.m_haveFocused) return;
        const FocusReport now = self.m_report;
        if (now.security == FocusSecurity::secure) return;  // stays secure while it has the focus
        const bool judging = now.pending || now.awaitingText;
        const char* text = nullptr;
        dbus_int32_t start = 0, end = 0;
        const bool answered = reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32,
                                                             &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
        if (!answered) {
            // A toolkit whose text fields do not answer (Qt 5 publishes the role but no text
            // object) publishes its hidden fields with the password-text role: the role decides.
            if (judging) self.publish(FocusSecurity::notSecure, now.pid, false, false);
            return;
        }
        const QString shown = QString::fromUtf8(text).trimmed();
        if (shown.isEmpty()) {
            if (now.pending) self.publish(FocusSecurity::notSecure, now.pid, true, false);
            return;
        }
        bool masked = true;
        for (const char32_t c : shown.toUcs4()) masked = masked && isMaskCharacter(c);
        if (masked)
            self.publish(FocusSecurity::secure, now.pid, false, false);
        else if (judging)
            self.publish(FocusSecurity::notSecure, now.pid, false, false);
    });
}

void X11Accessibility::queryFocus(std::int32_t pid, const QString& windowTitle) {
    m_query.reset();
    ++m_queryGeneration;
    m_activePid = pid;
    if (pid == 0) return;
    if (!isAvailable()) {
        // Asked again once the bus is connected.
        m_waitingQueryPid = pid;
        m_waitingQueryTitle = windowTitle;
        return;
    }
    if (pid == std::int32_t(::getpid())) {
        // Our own window: Qt knows its focus.
        m_haveFocused = false;
        ++m_focusGeneration;
        publish(ownFocusSecurity(), pid, false, false);
        return;
    }
    m_query = std::make_unique<Query>();
    m_query->id = m_queryGeneration;
    m_query->pid = pid;
    m_query->title = windowTitle;
    // Whatever was being judged belongs to another moment now.
    m_haveFocused = false;
    ++m_focusGeneration;
    publish(FocusSecurity::unknown, pid, false, true);
    runQuery(m_query->id);
}

void X11Accessibility::runQuery(std::uint64_t query) {
    if (!m_query || m_query->id != query) return;
    m_query->outstanding = 1;
    m_query->elements = 0;
    // The registry's children are the applications, each by its name on the bus.
    const bool sent = askObject(this, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Accessible", "GetChildren",
              [query](X11Accessibility& self, DBusMessage* reply) {
                  if (!self.m_query || self.m_query->id != query) return;
                  for (const ObjectRef& app : childrenOf(reply).value_or(QList<ObjectRef>{})) {
                      const std::int32_t pid = self.m_pids.value(app.bus, 0);
                      if (pid == self.m_query->pid) {
                          self.queryApplication(query, app.bus);
                      } else if (pid == 0) {
                          ++self.m_query->outstanding;
                          DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                        "org.freedesktop.DBus",
                                                                        "GetConnectionUnixProcessID");
                          const char* name = app.bus.constData();
                          if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
                          const QByteArray bus = app.bus;
                          const bool sent =
                              ask(atspi_get_a11y_bus(), m, &self, [query, bus](X11Accessibility& me, DBusMessage* r) {
                                  dbus_uint32_t p = 0;
                                  if (r && dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &p, DBUS_TYPE_INVALID))
                                      me.m_pids.insert(bus, std::int32_t(p));
                                  if (!me.m_query || me.m_query->id != query) return;
                                  if (std::int32_t(p) == me.m_query->pid && p != 0) me.queryApplication(query, bus);
                                  me.queryStepDone(query);
                              });
                          if (!sent) --self.m_query->outstanding;
                      }
                  }
                  self.queryStepDone(query);
              });
    if (!sent) {
        m_query->outstanding = 0;
        queryAgain(query);
    }
}

void X11Accessibility::queryApplication(std::uint64_t query, const QByteArray& bus) {
    ++m_query->outstanding;
    const bool sent = askObject(this, bus, kRootPath, "org.a11y.atspi.Accessible", "GetChildren",
                                [query, bus](X11Accessibility& self, DBusMessage* reply) {
                                    if (!self.m_query || self.m_query->id != query) return;
                                    QList<QByteArray> windows;
                                    for (const ObjectRef& w : childrenOf(reply).value_or(QList<ObjectRef>{}))
                                        if (w.bus == bus) windows.append(w.path);
                                    self.queryWindows(query, bus, windows);
                                    self.queryStepDone(query);
                                });
    if (!sent) --m_query->outstanding;
}

void X11Accessibility::queryWindows(std::uint64_t query, const QByteArray& bus, const QList<QByteArray>& windows) {
    // Each top-level element's state and name; the one that is active and titled as the active
    // window is searched.
    struct Candidates {
        int left = 0;
        QList<QByteArray> matching;
    };
    auto candidates = std::make_shared<Candidates>();
    candidates->left = int(windows.size());
    auto decided = [query, bus, candidates](X11Accessibility& self) {
        if (--candidates->left > 0) return;
        if (!self.m_query || self.m_query->id != query) return;
        // Two active windows of that title: which one has the keyboard cannot be told.
        if (candidates->matching.size() == 1) self.queryElement(query, bus, candidates->matching.first(), 0);
    };
    for (const QByteArray& window : windows) {
        auto states = std::make_shared<std::optional<std::uint64_t>>();
        auto name = std::make_shared<std::optional<QString>>();
        auto answers = std::make_shared<int>(2);
        // Candidates are recorded before `decided` counts them down.
        auto recordBoth = [window, states, name, answers, candidates, decided](X11Accessibility& self) {
            if (--*answers > 0) return;
            if (*states && *name && hasState(**states, ATSPI_STATE_ACTIVE) && self.m_query &&
                namesWindow(**name, self.m_query->title))
                candidates->matching.append(window);
            decided(self);
        };
        m_query->outstanding += 2;
        const bool a = askObject(this, bus, window, "org.a11y.atspi.Accessible", "GetState",
                                 [query, states, recordBoth](X11Accessibility& self, DBusMessage* reply) {
                                     if (!self.m_query || self.m_query->id != query) return;
                                     *states = statesOf(reply);
                                     recordBoth(self);
                                     self.queryStepDone(query);
                                 });
        const bool b = askProperty(this, bus, window, "Name",
                                   [query, name, recordBoth](X11Accessibility& self, DBusMessage* reply) {
                                       if (!self.m_query || self.m_query->id != query) return;
                                       *name = stringPropertyOf(reply);
                                       recordBoth(self);
                                       self.queryStepDone(query);
                                   });
        if (!a) {
            --m_query->outstanding;
            recordBoth(*this);
        }
        if (!b) {
            --m_query->outstanding;
            recordBoth(*this);
        }
    }
}

void X11Accessibility::queryElement(std::uint64_t query, const QByteArray& bus, const QByteArray& path, int depth) {
    if (m_query->found || ++m_query->elements > kMaxQueryElements) return;
    ++m_query->outstanding;
    const bool sent = askObject(
        this, bus, path, "org.a11y.atspi.Accessible", "GetState",
        [query, bus, path, depth](X11Accessibility& self, DBusMessage* reply) {
            if (!self.m_query || self.m_query->id != query || self.m_query->found) return;
            const auto states = statesOf(reply);
            if (states && hasState(*states, ATSPI_STATE_FOCUSED)) {
                // Found: judged from here on like an element that has just taken the focus.
                const std::int32_t pid = self.m_query->pid;
                self.m_query.reset();
                ++self.m_queryGeneration;
                self.focusOn(bus, path, pid);
                return;
            }
            if (states && hasState(*states, ATSPI_STATE_SHOWING) && depth < kMaxQueryDepth) {
                ++self.m_query->outstanding;
                const bool asked = askObject(&self, bus, path, "org.a11y.atspi.Accessible", "GetChildren",
                                             [query, bus, depth](X11Accessibility& me, DBusMessage* r) {
                                                 if (!me.m_query || me.m_query->id != query || me.m_query->found) return;
                                                 for (const ObjectRef& child : childrenOf(r).value_or(QList<ObjectRef>{}))
                                                     if (child.bus == bus) me.queryElement(query, bus, child.path, depth + 1);
                                                 me.queryStepDone(query);
                                             });
                if (!asked) --self.m_query->outstanding;
            }
            self.queryStepDone(query);
        });
    if (!sent) --m_query->outstanding;
}

void X11Accessibility::queryStepDone(std::uint64_t query) {
    if (!m_query || m_query->id != query) return;
    if (--m_query->outstanding > 0) return;
    // Every question of this attempt answered and no focused element found.
    queryAgain(query);
}

void X11Accessibility::queryAgain(std::uint64_t query) {
    if (!m_query || m_query->id != query) return;
    if (m_query->elements > kMaxQueryElements || m_query->attempt >= int(std::size(kQueryPausesMs))) {
        const std::int32_t pid = m_query->pid;
        m_query.reset();
        ++m_queryGeneration;
        publish(FocusSecurity::unknown, pid, false, false);
        return;
    }
    const int pause = kQueryPausesMs[m_query->attempt++];
    QTimer::singleShot(pause, this, [this, query] { runQuery(query); });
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
