#pragma once

// Do Not Disturb through the user's own shortcuts. Quillvane has no direct way to switch the
// desktop's notifications off; instead the user puts two small programs named exactly
// "Quillvane DND On" and "Quillvane DND Off" into ~/.config/Quillvane/shortcuts (see
// docs/do-not-disturb.md for ready ones), and the bridge runs them.
//
// Every instance behaves the same; it keeps no state between calls. Each call answers through a
// callback that arrives queued on the main thread. Nothing is retried.

#include "Platform/UserShortcuts.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class ShortcutsFocusBridge {
public:
    static inline const QString onShortcutName = QStringLiteral("Quillvane DND On");
    static inline const QString offShortcutName = QStringLiteral("Quillvane DND Off");
    static constexpr std::chrono::milliseconds kRunTimeout{10000};

    // The state of the two shortcuts.
    struct Installation {
        enum class Kind {
            partiallyInstalled,    // exactly one is missing; `missing` names it
            installed,             // both are there
            notInstalled,          // neither is there (or there is no shortcuts folder)
            shortcutsUnavailable,  // the shortcuts folder exists but cannot be read
        };
        Kind kind = Kind::notInstalled;
        QStringList missing;  // only for partiallyInstalled, in the order on, off

        static Installation partiallyInstalled(QStringList missing) { return {Kind::partiallyInstalled, std::move(missing)}; }
        static Installation installed() { return {Kind::installed, {}}; }
        static Installation notInstalled() { return {Kind::notInstalled, {}}; }
        static Installation shortcutsUnavailable() { return {Kind::shortcutsUnavailable, {}}; }
        friend bool operator==(const Installation&, const Installation&) = default;
    };

    // `runTimeout` is how long a shortcut may run before it is stopped (10 s).
    explicit ShortcutsFocusBridge(std::shared_ptr<platform::UserShortcuts> shortcuts,
                                  std::chrono::milliseconds runTimeout = kRunTimeout);

    // Lists the user's shortcuts and compares them with the two names.
    void installation(std::function<void(Installation)> done) const;
    // The missing names are those of the two (on, off) not in the set, matched exactly.
    static Installation installation(const QSet<QString>& listedNames);

    // Whether the on and the off shortcut (in that order) are ready to run, and why not.
    void check(std::function<void(QList<platform::ShortcutCheck>)> done) const;

    // Run the on or the off shortcut: true when it ran to its end with exit status 0 and its
    // output (if any) is UTF-8 text. They do not check the installation first.
    void turnOn(std::function<void(bool)> done) const;
    void turnOff(std::function<void(bool)> done) const;
    // turnOff() that waits for the answer (bounded by the same time-out), with no event loop
    // meanwhile: for the way out when the display is gone.
    bool turnOffNow() const;

private:
    void runShortcut(const QString& name, std::function<void(bool)> done) const;
    static bool succeeded(const platform::ShortcutRunResult& r);

    std::shared_ptr<platform::UserShortcuts> m_shortcuts;
    std::chrono::milliseconds m_runTimeout;
};

}  // namespace qv
