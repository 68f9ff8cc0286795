#pragma once

// Password-field focus from the desktop's accessibility bus (AT-SPI): listens to
// "object:state-changed:focused" and reads the role of the object that gained focus, each query
// bounded by a 250 ms time-out. Secure for the password-text role or a role whose name contains
// "password". Available when the bus is enabled (org.a11y.Status.IsEnabled), atspi_init()
// succeeds and Qt runs its GLib event dispatcher (AT-SPI delivers its events through GLib).
// Connects on first use (isAvailable() or a query), so building it costs nothing; focus changes
// are seen from then on.

#include "Platform/Accessibility.h"

namespace qv::platform {

class X11Accessibility final : public Accessibility {
    Q_OBJECT
public:
    explicit X11Accessibility(QObject* parent = nullptr);
    ~X11Accessibility() override;

    bool isAvailable() const override;
    FocusSecurity focusedElementSecurity() override;

    // For the event callback.
    void focusEvent(void* source, bool gained);

private:
    bool setUp();
    void dispatchPending();

    mutable bool m_triedSetUp = false;
    mutable bool m_available = false;
    void* m_listener = nullptr;  // AtspiEventListener
    void* m_focused = nullptr;   // AtspiAccessible, referenced
    FocusSecurity m_security = FocusSecurity::unknown;
};

}  // namespace qv::platform
