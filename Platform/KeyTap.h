#pragma once

// Key presses anywhere on the desktop, listen-only: the keystroke display's source. Nothing is
// changed, delayed or swallowed, and no keyboard grab is ever taken.
//
// While running, every new key press (not a repeat of a key already down, not a modifier key
// alone) is translated with the keyboard state of that moment and handed to `onKeyDown`,
// synchronously, on the main thread. While the screen is locked or the screen saver is active
// (also a locker's override-redirect window over a whole monitor), key presses are dropped (an
// unlock password must never reach the display), as is the key that ends the screen saver;
// screenLockChanged() tells when that starts and ends. Keys that another client's keyboard grab
// catches are dropped too, without counting as locked.
//
// Never log what is pressed.

#include "Platform/KeyTranslation.h"

#include <QObject>

#include <functional>

namespace qv::platform {

class KeyTap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyTap() override = default;

    // Whether a tap can run here at all (on X11: the X Input extension 2.1 or later in an X11
    // session). Asks nothing of the user.
    virtual bool hasInputMonitoring() const = 0;
    // There is no permission to ask for on X11: the same answer as hasInputMonitoring().
    virtual bool requestInputMonitoring() { return hasInputMonitoring(); }

    // Starts listening; true when the tap runs afterwards (at once when it already runs).
    virtual bool start() = 0;
    // Stops listening; safe when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The screen is locked or the screen saver is active (key presses are dropped meanwhile).
    virtual bool isScreenLocked() const = 0;

    // How long ago the key or mouse button press being delivered now was pressed, at most its
    // real age (0 when not known): input and focus reports travel apart, so a report that came
    // in just before a key was handled may still have been caused by that key.
    virtual double pressAge() const { return 0; }

    std::function<void(const TranslatedKey&)> onKeyDown;

signals:
    void screenLockChanged(bool locked);
};

}  // namespace qv::platform
