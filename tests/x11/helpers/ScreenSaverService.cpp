// A stand-in for a desktop's screen locker on the session bus: owns org.freedesktop.ScreenSaver
// and answers GetActive. Commands on standard input, one per line:
//   lock      becomes active (ActiveChanged(true))
//   unlock    becomes inactive (ActiveChanged(false))
// Prints "ready" once the name is owned and "ack" after each command; ends when its input closes.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    bool active = false;
    void set(bool on) {
        active = on;
        emit ActiveChanged(on);
    }
public slots:
    bool GetActive() { return active; }
signals:
    void ActiveChanged(bool on);
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.ScreenSaver\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line == "lock") saver.set(true);
            else if (line == "unlock") saver.set(false);
            else continue;
            std::printf("ack\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}

#include "ScreenSaverService.moc"
