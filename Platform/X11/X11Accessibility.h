#pragma once

// Password-field focus from the desktop's accessibility bus (AT-SPI). Listens to
// "object:state-changed:focused" and "object:text-changed:insert"; every focus change is a new
// report (unknown and pending at first) that is judged by questions sent without waiting, whose
// answers arrive from the event loop (time-out 1 s; no answer leaves it unknown):
//  - the process behind the sender (the bus's GetConnectionUnixProcessID, remembered per sender;
//    a focus change waits for it). Once queryFocus() has named the active window's program, focus
//    changes of other programs are left aside (a browser's web process in the background);
//  - our own process's widgets are judged from Qt's focus object (hidden text), never by asking
//    the bus, which would be asking ourselves;
//  - the role: the password-text role is secure; only an editable text field (text, entry or
//    edit-bar role, editable state) can be not secure, and it is judged by the line it shows:
//    only mask characters (•, ●, *, ...) is secure, other text not secure, an empty field not
//    secure but awaiting text, judged again when text is inserted into it (a GTK 4 hidden entry
//    is published as a plain text field whose shown text is bullets). Every other role
//    (terminal, document, filler, panel, frame, embedded, unknown, ...) cannot be told: typing
//    there may be a secret that the program does not publish as one.
// queryFocus() finds the focused element of a program's active window without a focus event:
// the program among the registry's applications by process, its top-level window that is
// active and titled as the window manager's active window, then the element in it with the
// focused state (a walk over the showing elements); the element is then judged as above. A
// program that is not registered yet, or whose window is not active or has no focused element
// yet, is asked again a few times (up to about 3 s) before the answer is unknown.
// Available when the bus is enabled (org.a11y.Status.IsEnabled), atspi_init() succeeds and Qt
// runs its GLib event dispatcher (AT-SPI delivers its events through GLib). Connects on first use
// (isAvailable() or a query), so building it costs nothing; focus changes are seen from then on.
// The switch is asked without waiting: until it has answered, isAvailable() is false and focus
// unknown; a query made meanwhile runs once the bus is connected.

#include "Platform/Accessibility.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace qv::platform {

class X11Accessibility final : public Accessibility {
    Q_OBJECT
public:
    explicit X11Accessibility(QObject* parent = nullptr);
    // `sessionBus`: where the accessibility switch is asked (tests hand a private bus).
    explicit X11Accessibility(QDBusConnection sessionBus, QObject* parent = nullptr);
    ~X11Accessibility() override;

    bool isAvailable() const override;
    FocusReport focusReport() override;
    void queryFocus(std::int32_t pid, const QString& windowTitle) override;

    // For the event callback.
    void focusEvent(void* source, bool gained);
    void textInserted(void* source, int offset);

private:
    void switchAnswered(bool on);
    bool setUp();
    void dispatchPending();
    void publish(FocusSecurity security, std::int32_t pid, bool awaitingText, bool pending);
    FocusSecurity ownFocusSecurity() const;
    void askPid(const QByteArray& sender);
    void askRole();
    void askEditable();
    void askLine(int offset);
    void focusGained(QByteArray sender, QByteArray path, std::int32_t pid);  // copies: may be the deferred ones
    void focusOn(const QByteArray& sender, const QByteArray& path, std::int32_t pid);

    struct Query;
    void runQuery(std::uint64_t query);
    void queryApplication(std::uint64_t query, const QByteArray& bus);
    void queryWindows(std::uint64_t query, const QByteArray& bus, const QList<QByteArray>& windows);
    void queryElement(std::uint64_t query, const QByteArray& bus, const QByteArray& path, int depth);
    void queryStepDone(std::uint64_t query);
    void queryAgain(std::uint64_t query);

    QDBusConnection m_sessionBus;
    mutable bool m_triedSetUp = false;
    bool m_available = false;
    // The last query made before the bus was connected (pid 0: none).
    std::int32_t m_waitingQueryPid = 0;
    QString m_waitingQueryTitle;
    void* m_listener = nullptr;   // AtspiEventListener
    bool m_haveFocused = false;   // the element judged now, by its sender and object path
    QByteArray m_focusedSender;   // its unique name on the bus
    QByteArray m_focusedPath;
    bool m_focusedIsTextField = false;
    QByteArray m_deferredSender;  // a focus change waiting for its sender's process
    QByteArray m_deferredPath;
    std::int32_t m_activePid = 0;  // the active window's program, as the last query named it
    std::uint64_t m_queryGeneration = 0;  // grows with every query and when one ends
    std::unique_ptr<Query> m_query;
    bool m_publishing = false;
    std::uint64_t m_focusGeneration = 0;  // grows with every focus change
    std::uint64_t m_serial = 0;
    FocusReport m_report;
    QHash<QByteArray, std::int32_t> m_pids;
    QSet<QByteArray> m_pidAsked;
};

}  // namespace qv::platform
