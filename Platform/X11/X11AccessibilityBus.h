#pragma once

// Qt's accessibility bridge connects to the accessibility bus on the main thread, and waits for
// the bus's answer there: a bus that takes the connection and never answers would hold the program
// at its first widget for as long as the bus likes. The bus the bridge would use straight away
// (AT_SPI_BUS_ADDRESS, else the AT_SPI_BUS property of the root window) is asked first, on a
// socket that never blocks; when it has not answered within the given time (or its address is no
// local socket this check can reach), AT_SPI_BUS_ADDRESS is set to
// an address that refuses at once, so that neither Qt's bridge nor our own AT-SPI client waits on
// it for the rest of the run (our windows are then not published to screen readers, and password
// fields are not recognised by their role: the keystroke display treats focus as unknown).

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace qv::platform {

struct AccessibilityBusCheck {
    QString address;        // the bus that was asked; empty when there was none to ask
    bool answered = false;  // it took us in within the time
};

// Call before the QApplication exists (it may change the environment). Waits at most `cap`.
AccessibilityBusCheck settleAccessibilityBus(std::chrono::milliseconds cap);

// The desktop's accessibility switch (org.a11y.Status.IsEnabled of org.a11y.Bus on the session
// bus `bus`), asked without waiting: `done` runs later on this thread's event loop, never inside
// the call, with whether it reads on; an error, a bus that is not connected or no answer within
// kAccessibilitySwitchTimeout reads off. With a `context`, nothing runs once it is gone.
inline constexpr std::chrono::milliseconds kAccessibilitySwitchTimeout{3000};
void askAccessibilityEnabled(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done);
// Switches it on, then asks it as above: `done` gets whether it reads on afterwards.
void enableAccessibility(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done);

}  // namespace qv::platform
