#pragma once

// Password-field focus from the desktop's accessibility bus (AT-SPI). Listens to
// "object:state-changed:focused" and "object:text-changed:insert"; every focus change is a new
// report (unknown at first) that is judged by questions sent without waiting, whose answers
// arrive from the event loop (time-out 1 s; no answer leaves it unknown):
//  - the process behind the sender (the bus's GetConnectionUnixProcessID, remembered per sender);
//  - our own process's widgets are judged from Qt's focus object (hidden text), never by asking
//    the bus, which would be asking ourselves;
//  - the role: the password-text role is secure; a text field (text or entry role) is judged by
//    the line it shows: only mask characters (•, ●, *, ...) is secure, other text not secure, an
//    empty field not secure but awaiting text, judged again when text is inserted into it (a GTK 4
//    hidden entry is published as a plain text field whose shown text is bullets); any other
//    role is not secure.
// Available when the bus is enabled (org.a11y.Status.IsEnabled), atspi_init() succeeds and Qt
// runs its GLib event dispatcher (AT-SPI delivers its events through GLib). Connects on first use
// (isAvailable() or a query), so building it costs nothing; focus changes are seen from then on.

#include "Platform/Accessibility.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace qv::platform {

class X11Accessibility final : public Accessibility {
    Q_OBJECT
public:
    explicit X11Accessibility(QObject* parent = nullptr);
    ~X11Accessibility() override;

    bool isAvailable() const override;
    FocusReport focusReport() override;

    // For the event callback.
    void focusEvent(void* source, bool gained);
    void textInserted(void* source, int offset);

private:
    bool setUp();
    void dispatchPending();
    void publish(FocusSecurity security, std::int32_t pid, bool awaitingText);
    FocusSecurity ownFocusSecurity() const;
    void askPid(const QByteArray& sender);
    void askRole();
    void askLine(int offset);

    mutable bool m_triedSetUp = false;
    mutable bool m_available = false;
    void* m_listener = nullptr;  // AtspiEventListener
    void* m_focused = nullptr;   // AtspiAccessible, referenced
    QByteArray m_focusedSender;  // its unique name on the bus
    bool m_focusedIsTextField = false;
    bool m_publishing = false;
    std::uint64_t m_focusGeneration = 0;  // grows with every focus change
    std::uint64_t m_serial = 0;
    FocusReport m_report;
    QHash<QByteArray, std::int32_t> m_pids;
    QSet<QByteArray> m_pidAsked;
};

}  // namespace qv::platform
