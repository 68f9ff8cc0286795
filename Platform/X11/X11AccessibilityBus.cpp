#include "Platform/X11/X11AccessibilityBus.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11Atoms.h"

#include "QuillvaneModels/Logging.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace qv::platform {

namespace {

Q_LOGGING_CATEGORY(lcAccessibilityBus, "app.quillvane.Quillvane.accessibility")

// Refuses at once: /dev/null is not a socket.
constexpr char kRefusingAddress[] = "unix:path=/dev/null";

// The AT_SPI_BUS property of the first screen's root window, as the bridge reads it.
QByteArray rootWindowAddress() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QByteArray address;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_atom_t atom = x11::existingAtom(c, "AT_SPI_BUS");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (atom != XCB_ATOM_NONE && screen) {
            x11::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, atom, XCB_ATOM_STRING, 0, 1024), nullptr));
            if (p && p->format == 8)
                address = QByteArray(static_cast<const char*>(xcb_get_property_value(p.p)),
                                     xcb_get_property_value_length(p.p));
        }
    }
    xcb_disconnect(c);
    return address;
}

// The socket path of a unix: address ("unix:path=/x,guid=…" or "unix:abstract=x"); empty for
// any other transport. An abstract name starts with a zero byte.
QByteArray socketPathOf(const QByteArray& address) {
    for (const QByteArray& one : address.split(';')) {
        if (!one.startsWith("unix:")) continue;
        for (const QByteArray& pair : one.mid(5).split(',')) {
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
            if (pair.startsWith("path=")) return value;
            if (pair.startsWith("abstract=")) return QByteArray(1, '\0') + value;
        }
    }
    return {};
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        const int n = ::poll(&p, 1, left);
        if (n > 0) return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Reads until `done` says the bytes so far are enough, the peer closes, or the deadline passes.
bool readUntil(int fd, QByteArray& in, const std::function<bool(const QByteArray&)>& done,
               const QDeadlineTimer& deadline) {
    while (!done(in)) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        in.append(buffer, qsizetype(got));
        if (in.size() > 65536) return false;
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// Connects and says hello, as any client of the bus must before anything else, by hand on a
// socket that never blocks (libdbus would hold its own locks while it waits, and Qt's D-Bus
// connections would wait behind them). True once the bus has answered the hello.
bool answers(const QByteArray& address, std::chrono::milliseconds cap) {
    const QByteArray path = socketPathOf(address);
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) return false;
    const QDeadlineTimer deadline(cap);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, path.constData(), size_t(path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + (path.startsWith('\0') ? 0 : 1));
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0;
    if (!ok && errno == EINPROGRESS) {
        int error = 0;
        socklen_t size = sizeof error;
        ok = waitFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // Authentication as this user, then the hello.
    QByteArray in;
    ok = ok && sendAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n", deadline);
    ok = ok && readUntil(fd, in, [](const QByteArray& b) { return b.contains("\r\n"); }, deadline) && in.startsWith("OK ");
    QByteArray hello;
    if (ok) {
        DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello");
        char* bytes = nullptr;
        int size = 0;
        if (m) {
            dbus_message_set_serial(m, 1);
            if (dbus_message_marshal(m, &bytes, &size)) hello = QByteArray(bytes, size);
            dbus_free(bytes);
            dbus_message_unref(m);
        }
        ok = !hello.isEmpty() && sendAll(fd, "BEGIN\r\n" + hello, deadline);
    }
    // Any message back (its 16-byte fixed header) says the bus is there; the reply to the hello
    // comes first.
    in.clear();
    ok = ok && readUntil(fd, in, [](const QByteArray& b) { return b.size() >= 16; }, deadline) &&
         (in.at(0) == 'l' || in.at(0) == 'B') && (in.at(1) == DBUS_MESSAGE_TYPE_METHOD_RETURN);
    ::close(fd);
    return ok;
}

}  // namespace

AccessibilityBusCheck settleAccessibilityBus(std::chrono::milliseconds cap) {
    QByteArray address = qgetenv("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) address = rootWindowAddress();
    if (address.isEmpty()) return {};  // the bridge asks the session bus later, without waiting

    const bool answered = answers(address, cap);
    if (!answered) {
        qputenv("AT_SPI_BUS_ADDRESS", kRefusingAddress);
        qCWarning(lcAccessibilityBus).noquote()
            << QStringLiteral("the accessibility bus %1 did not answer within %2 ms; it is not used in this run")
                   .arg(logSafe(QString::fromLocal8Bit(address)))
                   .arg(cap.count());
    }
    return {QString::fromLocal8Bit(address), answered};
}

namespace {

// A plain message: an interface object would first introspect the service, which a silent bus
// lets run for Qt's 25 s default.
QDBusMessage switchCall(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    return call;
}

// Runs `answer` with the reply once it comes (or the time-out passes), on this thread.
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusMessage&)> answer) {
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    if (!bus.isConnected()) {
        QTimer::singleShot(0, [guard, guarded, answer = std::move(answer)] {
            if (!guarded || guard) answer(QDBusMessage());
        });
        return;
    }
    QDBusConnection connection(bus);
    auto* watcher = new QDBusPendingCallWatcher(
        connection.asyncCall(call, int(kAccessibilitySwitchTimeout.count())), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [guard, guarded, answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (!guarded || guard) answer(w->reply());
                     });
}

}  // namespace

void askAccessibilityEnabled(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done) {
    whenAnswered(bus, switchCall(QStringLiteral("Get")), context, [done = std::move(done)](const QDBusMessage& reply) {
        const bool on = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                        reply.arguments().first().value<QDBusVariant>().variant().toBool();
        done(on);
    });
}

void enableAccessibility(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done) {
    QDBusMessage set = switchCall(QStringLiteral("Set"));
    set << QVariant::fromValue(QDBusVariant(true));
    QPointer<QObject> guard(context);
    whenAnswered(bus, set, context, [bus, guard, done = std::move(done)](const QDBusMessage&) mutable {
        askAccessibilityEnabled(bus, guard, std::move(done));
    });
}

}  // namespace qv::platform
