#pragma once

// Whether the element with the keyboard focus takes a secret (a password field), as the desktop's
// accessibility bus reports it. Main thread only.
//
// The answer has three values: a typing that cannot be judged (no accessibility bus, no focus
// seen yet, an application that does not answer in time) is `unknown`, never "not secure".

#include <QObject>

namespace qv::platform {

enum class FocusSecurity { notSecure, secure, unknown };

class Accessibility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Accessibility() override = default;

    // The accessibility bus is up, enabled and its events can be received in this process.
    virtual bool isAvailable() const = 0;
    // Delivers focus changes that are already waiting, then judges the focused element.
    virtual FocusSecurity focusedElementSecurity() = 0;
    // The system's secure event input (a keyboard that no other program can read). X11 has none:
    // raw input even passes other clients' grabs.
    virtual bool isSecureEventInputEnabled() const { return false; }
};

}  // namespace qv::platform
