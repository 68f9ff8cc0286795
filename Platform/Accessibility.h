#pragma once

// Whether the element with the keyboard focus takes a secret (a password field), as the desktop's
// accessibility bus reports it. Main thread only.
//
// The answer has three values: a typing that cannot be judged (no accessibility bus, no focus
// seen yet, an application that does not answer in time) is `unknown`, never "not secure".
//
// Every focus change (and every later re-judgement of the focused element, such as a text field
// whose first typed character shows it masks its text) is a new `FocusReport`, numbered, with
// the process that published it. Which window it belongs to is the caller's concern: a report
// says nothing once another window is active. A window that becomes active publishes nothing
// when its focus did not move meanwhile: queryFocus() asks its program where its focus is.

#include <QObject>
#include <QString>

#include <cstdint>

namespace qv::platform {

enum class FocusSecurity { notSecure, secure, unknown };

struct FocusReport {
    FocusSecurity security = FocusSecurity::unknown;
    // The process that published the focus change; 0 when not known (yet).
    std::int32_t pid = 0;
    // Grows with every report; 0 before the first.
    std::uint64_t serial = 0;
    // A text field that was empty when it took the focus: whether it masks what is typed shows
    // only once it holds text, in a later report.
    bool awaitingText = false;
    // Unknown so far, but the element is still being judged (its role, state or text not yet
    // answered, or a query for the focus under way): a later report of it follows.
    bool pending = false;
    friend bool operator==(const FocusReport&, const FocusReport&) = default;
};

class Accessibility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Accessibility() override = default;

    // The accessibility bus is up, enabled and its events can be received in this process.
    virtual bool isAvailable() const = 0;
    // Delivers focus changes that are already waiting, then gives the latest report. Never waits
    // for another program.
    virtual FocusReport focusReport() = 0;
    // The system's secure event input (a keyboard that no other program can read). X11 has none:
    // raw input even passes other clients' grabs.
    virtual bool isSecureEventInputEnabled() const { return false; }
    // Asks the program `pid` which element has the focus in its window titled `windowTitle` (the
    // window that has just become active). Answers come from the event loop, as new reports of
    // `pid`: at once a pending one, later the judged element's, or unknown when the program
    // cannot be asked or names no focus in that window. A focus change published meanwhile
    // ends the query. Never waits for another program.
    virtual void queryFocus(std::int32_t pid, const QString& windowTitle) {
        (void)pid;
        (void)windowTitle;
    }

signals:
    // A new report (see focusReport()).
    void focusReported();
};

}  // namespace qv::platform
