#pragma once

// The parts of the shield, each with the same four entries, run by the coordinator in the order
// of `ShieldCoordinator::m_parts`:
//
//   1. curtain               the cover over every desktop, with the edge flash and the sound
//   2. hiding                the profile's applications minimised once the curtain is seen
//   3. notification corner   the panel over the corner where banners appear
//   4. Do Not Disturb        the user's "on" and "off" scripts
//   5. auto-redaction        masks placed over secrets the scanner finds
//   6. notes                 the Ghost Notes panel
//   7. presenter tools       click ripples, keystroke display, spotlight
//
// Turning on, turning off and a profile change all walk that order. A part acts on a profile
// change only where the fields it reads differ, and on a settings change only where the settings
// it hands to its engine differ. A part owns what it alone needs to remember (what the shield
// itself started, applications waiting for the curtain); the engines own their own state and
// report it upward through their callbacks to the coordinator.
//
// Private to the coordinator: nested in it, so each part reaches the engines it drives.

#include "Quillvane/ShieldCoordinator.h"

namespace qv {

class ShieldCoordinator::Part {
public:
    explicit Part(ShieldCoordinator& coordinator) : c(coordinator) {}
    virtual ~Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // The shield goes on with `profile` (a copy taken once for the whole run).
    virtual void turnOn(const ShieldProfile& profile) = 0;
    // The shield goes off: undo what turnOn started.
    virtual void turnOff() = 0;
    // The active profile changed while the shield is on.
    virtual void profileChanged(const ShieldProfile& old, const ShieldProfile& now) = 0;
    // The settings changed, the shield on or off.
    virtual void settingsChanged(const AppSettings& old, const AppSettings& now) = 0;

protected:
    ShieldCoordinator& c;
};

class ShieldCoordinator::CurtainPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings& old, const AppSettings& now) override;
};

class ShieldCoordinator::HidingPart final : public Part {
public:
    explicit HidingPart(ShieldCoordinator& coordinator);
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings&, const AppSettings&) override {}

    bool isPending() const { return m_pending.has_value(); }
    // Shows again what the shield hid, and calls off hiding that waits for the curtain.
    void restore();
    // The curtain was seen on the screen (or the wait for it ran out): hide what waits.
    void hidePending();

private:
    void hideOnceCurtainShows(const QStringList& bundleIDs);
    void cancelPending();

    std::unique_ptr<platform::Timer> m_wait;  // the cap on hiding's wait for the curtain
    std::optional<QStringList> m_pending;      // waiting until the curtain is on the screen
};

class ShieldCoordinator::CornerPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings& old, const AppSettings& now) override;
};

class ShieldCoordinator::DoNotDisturbPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings&, const AppSettings&) override {}

private:
    void runOn();
    void runOff();
};

class ShieldCoordinator::AutoRedactionPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings& old, const AppSettings& now) override;

    void start(AutoRedactionMode mode);
    void stop();
};

class ShieldCoordinator::NotesPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile&, const ShieldProfile&) override {}
    void settingsChanged(const AppSettings& old, const AppSettings& now) override;

    // The user hid the panel: it is theirs from now on, and shield-off leaves it alone.
    void userTookOver() { m_openedByShield = false; }

private:
    bool m_openedByShield = false;
};

class ShieldCoordinator::PresenterPart final : public Part {
public:
    using Part::Part;
    void turnOn(const ShieldProfile& profile) override;
    void turnOff() override;
    void profileChanged(const ShieldProfile& old, const ShieldProfile& now) override;
    void settingsChanged(const AppSettings& old, const AppSettings& now) override;

private:
    struct {
        bool ripple = false;
        bool hud = false;
    } m_startedByShield;
};

}  // namespace qv
