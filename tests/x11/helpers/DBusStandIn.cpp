// Stands in for a desktop service on a private D-Bus, so tests can drive the real D-Bus code:
//
//   qv_dbus_standin ADDRESS xfconf [PROPERTY=TYPE:VALUE ...]
//       org.xfce.Xfconf answering GetProperty("xfce4-desktop", PROPERTY). TYPE is s (text),
//       i (integer), b (true/false) or ad (comma-separated numbers, sent as an array of variants
//       the way xfconfd sends arrays). Other properties answer Xfconf's not-found error.
//   qv_dbus_standin ADDRESS xfconf-silent
//       org.xfce.Xfconf that never answers; prints "asked PROPERTY" for each GetProperty.
//   qv_dbus_standin ADDRESS held SERVICE PATH
//       SERVICE takes every call to PATH (and the paths below it) and answers none until
//       "answer true|false|error" on stdin: then each call held so far is answered (an error
//       reply; else GetSessionByPID with the path PATH/session/held, any other call with the
//       value as a boolean variant) and "answered N" is printed; later calls are held again.
//       Prints "held MEMBER" for each.
//   qv_dbus_standin ADDRESS login1
//       org.freedesktop.login1 at /org/freedesktop/login1; reads commands from stdin: "sleep"
//       and "wake" emit Manager.PrepareForSleep(true/false).
//
// Prints "ready" once the name is owned; "quit" on stdin (or its end) ends it.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

namespace {

class Xfconf final : public QDBusVirtualObject {
public:
    QHash<QString, QVariant> properties;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.xfce.Xfconf\"><method name=\"GetProperty\">"
            "<arg name=\"channel\" type=\"s\" direction=\"in\"/><arg name=\"property\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"value\" type=\"v\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.xfce.Xfconf") || message.member() != QLatin1String("GetProperty"))
            return false;
        const QList<QVariant> args = message.arguments();
        const QString channel = args.value(0).toString();
        const QString property = args.value(1).toString();
        const auto it = properties.constFind(property);
        if (channel != QLatin1String("xfce4-desktop") || it == properties.cend()) {
            connection.send(message.createErrorReply(QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound"),
                                                     QStringLiteral("Property does not exist")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*it))));
        return true;
    }
};

// Takes every call and answers none.
class SilentXfconf final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != QLatin1String("GetProperty")) return false;
        std::printf("asked %s\n", qPrintable(message.arguments().value(1).toString()));
        std::fflush(stdout);
        return true;
    }
};

// Holds every call until told to answer.
class Held final : public QDBusVirtualObject {
public:
    QString path;
    QList<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        calls.append(message);
        std::printf("held %s\n", qPrintable(message.member()));
        std::fflush(stdout);
        return true;
    }
    int answer(QDBusConnection& bus, const std::string& value) {
        const QList<QDBusMessage> now = std::exchange(calls, {});
        for (const QDBusMessage& call : now) {
            if (value == "error")
                bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("held")));
            else if (call.member() == QLatin1String("GetSessionByPID"))
                bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path + QStringLiteral("/session/held")))));
            else
                bus.send(call.createReply(QVariant::fromValue(QDBusVariant(value == "true"))));
        }
        return int(now.size());
    }
};

QVariant parseValue(const QString& typed) {
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    const QString type = typed.left(colon);
    const QString value = typed.mid(colon + 1);
    if (type == QLatin1String("i")) return value.toInt();
    if (type == QLatin1String("b")) return value == QLatin1String("true");
    if (type == QLatin1String("ad")) {
        QDBusArgument arg;
        arg.beginArray(qMetaTypeId<QDBusVariant>());
        for (const QString& n : value.split(QLatin1Char(','))) arg << QDBusVariant(n.toDouble());
        arg.endArray();
        return QVariant::fromValue(arg);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: qv_dbus_standin ADDRESS xfconf|xfconf-silent|held|login1 ...\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("standin"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(args[1]));
        return 1;
    }
    Xfconf xfconf;
    SilentXfconf silent;
    QObject login1;
    Held held;
    const QString role = args[2];
    if (role == QLatin1String("xfconf")) {
        for (qsizetype i = 3; i < args.size(); ++i) {
            const qsizetype eq = args[i].indexOf(QLatin1Char('='));
            xfconf.properties.insert(args[i].left(eq), parseValue(args[i].mid(eq + 1)));
        }
        if (!bus.registerVirtualObject(QStringLiteral("/org/xfce/Xfconf"), &xfconf) ||
            !bus.registerService(QStringLiteral("org.xfce.Xfconf")))
            return 1;
    } else if (role == QLatin1String("xfconf-silent")) {
        if (!bus.registerVirtualObject(QStringLiteral("/org/xfce/Xfconf"), &silent) ||
            !bus.registerService(QStringLiteral("org.xfce.Xfconf")))
            return 1;
    } else if (role == QLatin1String("held") && args.size() >= 5) {
        held.path = args[4];
        if (!bus.registerVirtualObject(held.path, &held, QDBusConnection::SubPath) || !bus.registerService(args[3]))
            return 1;
    } else if (role == QLatin1String("login1")) {
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1) ||
            !bus.registerService(QStringLiteral("org.freedesktop.login1")))
            return 1;
    } else {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            app.quit();
            return;
        }
        if (line.rfind("answer ", 0) == 0) {
            const int n = held.answer(bus, line.substr(7));
            std::printf("answered %d\n", n);
            std::fflush(stdout);
            return;
        }
        if (line == "sleep" || line == "wake") {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << (line == "sleep");
            bus.send(signal);
            bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            std::printf("sent %s\n", line.c_str());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
