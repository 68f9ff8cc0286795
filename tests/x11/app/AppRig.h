#pragma once

// The real quillvane executable on the test's X server, with a system tray (trayer) and an
// openbox without Alt mouse bindings (they would take an Alt-click on the tray icon for a window
// move). The program runs as a process of its own with a private HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR and temporary folder (TMPDIR), and the rest of with-xvfb.sh's environment (no
// session bus unless a test gives one); the test follows it through X (windows, properties,
// pixels) and the lines it prints with QUILLVANE_TEST_EVENTS=1.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace qv::x11test {

// One top-level window of the server (client window for a managed one).
struct XWindow {
    quint32 id = 0;
    QRect rect;  // root pixels
    bool overrideRedirect = false;
    bool mapped = false;
    QByteArray instance;  // WM_CLASS instance
    QByteArray name;      // WM_NAME
};

class QuillvaneProcess {
public:
    explicit QuillvaneProcess(const QString& home);
    ~QuillvaneProcess();
    bool start(const QStringList& extraArguments = {});
    // A variable added to the program's environment at the next start.
    void setEnvironment(const QString& name, const QString& value) { m_extraEnvironment.insert(name, value); }
    // Waits for the next line starting with `prefix` (lines already read count); the line.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs = 15000);
    // Whether a line with `prefix` arrived (without waiting).
    bool saw(const QString& prefix);
    void forgetLines() { m_lines.clear(); }
    // The rectangle of a control printed with the last "popover-shown".
    std::optional<QRect> control(const QString& name) const;
    // The rectangles of the controls whose name starts with `prefix`, left to right.
    QList<QRect> controls(const QString& prefix) const;
    std::optional<QRect> popoverRect() const { return m_popover; }
    std::optional<QRect> iconRect() const { return m_icon; }
    // Waits until the process ends; its exit code, none on time-out.
    std::optional<int> waitForExit(int timeoutMs = 15000);
    void signal(int number);
    qint64 pid() const;
    QString output() const { return m_all; }
    // What the program wrote to its standard error so far (its log).
    QString errorOutput();

private:
    void read();
    QString m_home;
    QHash<QString, QString> m_extraEnvironment;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QString m_all;
    QString m_errors;
    QHash<QString, QRect> m_controls;
    std::optional<QRect> m_popover;
    std::optional<QRect> m_icon;
};

class AppRig {
public:
    AppRig();
    ~AppRig();
    // openbox without Alt bindings and the tray (at the right end of the given edge of the first
    // display: "bottom" or "top"); false when either did not come up.
    bool startDesktop(const QString& trayEdge = QStringLiteral("bottom"));
    // The private home; settings in home/.config/Quillvane.
    QString home() const { return m_home.path(); }
    QString settingsDirectory() const { return m_home.path() + QStringLiteral("/.config/Quillvane"); }
    // The program's temporary folder (its TMPDIR).
    QString tempDirectory() const { return m_home.path() + QStringLiteral("/tmp"); }
    // Writes settings.json (onboarding done unless said) before a launch.
    void writeSettings(bool onboardingCompleted = true);
    QByteArray readSettings() const;

    std::unique_ptr<QuillvaneProcess> launch(const QHash<QString, QString>& environment = {});

    // The server's view.
    QList<XWindow> windows() const;            // every top level (clients for managed ones)
    QList<quint32> clientList() const;         // _NET_CLIENT_LIST
    QList<QByteArray> netState(quint32 window) const;  // _NET_WM_STATE atom names
    std::optional<QRect> trayIconRect() const;  // our icon inside the tray
    // The work area the window manager publishes (_NET_WORKAREA of the current desktop).
    std::optional<QRect> workArea() const;
    // The average colour of a root rectangle.
    std::optional<QColor> averageColour(const QRect& rootRect) const;

private:
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_tray;
    std::unique_ptr<QProcess> m_wm;
};

// Notes every top-level window mapped from start() on, with its last known place, from the
// server's notifications: a window that shows only briefly (the edge flash) is seen however slow
// the test is to look.
class MapWatcher {
public:
    MapWatcher();
    ~MapWatcher();
    void start();
    // Override-redirect windows mapped since start() whose place is one of `rects`.
    int overrideRedirectMapsOn(const QList<QRect>& rects);

private:
    void poll();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Clicks at a root point (button 1 or 3), with Alt held when asked.
bool clickAt(const QPoint& p, int button = 1, bool alt = false);
bool pressKeys(const QString& xdotoolKeys);

}  // namespace qv::x11test
