#pragma once

// The stage curtain: while the shield is on, one curtain panel over the desktop of each display
// (or of the primary display only), showing the profile's look — the desktop's own picture, the
// same picture frosted, a studio gradient or a solid colour — so that an audience sees an empty
// desktop while the user's windows stay usable above it. The window manager keeps a display's
// panel to its work area; the parts of the display outside it (what docks and panels reserve,
// drawn or not) get strip panels of their own in the same layer, so no pixel of the desktop
// shows anywhere while docks stay above. The panel set follows displays being
// connected and disconnected and the machine waking; a workspace switch brings the panels back
// to the front. Main thread only.

#include "Platform/PlatformServices.h"
#include "QuillvaneModels/CurtainStyle.h"
#include "StageCurtainEngine/StageCurtainWindow.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qv {

class StageCurtainController final : public QObject {
    Q_OBJECT
public:
    // Uses screens, panels, timers, desktopPicture and systemEvents of the bundle.
    explicit StageCurtainController(const platform::PlatformServices& services, QObject* parent = nullptr);
    ~StageCurtainController() override;

    bool isActive() const { return m_isActive; }
    bool isPeeking() const { return m_isPeeking; }
    // Whether every panel (strips included) has its first frame on the screen, as the panel
    // facility sees it; false while inactive, peeking or without a panel.
    bool isOnScreen() const;
    // Called from the event loop each time one of the panels reaches the screen and with it all
    // of them are (isOnScreen() is true then).
    std::function<void()> onShownOnScreen;
    // Looks now whether the panels have reached the screen (onShownOnScreen is called at once
    // when they have), rather than at the panel facility's next poll.
    void checkOnScreen();
    const CurtainStyle& style() const { return m_style; }
    bool allDisplays() const { return m_allDisplays; }
    bool blocksClicks() const { return m_blocksClicks; }

    // Stores the three values, turns the curtain on and matches the panels to the displays; new
    // panels fade in over 0.22 s when `animated`. Again while active: applies the new values.
    void activate(const CurtainStyle& style, bool allDisplays, bool blocksClicks, bool animated);
    // Turns the curtain off at once (flags, observers, panels); the panels fade out over 0.18 s
    // when `animated` and close afterwards. Safe when inactive.
    void deactivate(bool animated);
    // Stores the style; while active, shows it on every panel whose display is still there.
    void update(const CurtainStyle& style);
    // Stores the flag and makes every existing panel take (true) or pass (false) clicks, active
    // or not; later panels follow the stored flag.
    void updateBlocksClicks(bool blocksClicks);
    // Takes the panels off the screen for `seconds`, then brings them back. A peek during a peek
    // restarts the countdown. Nothing when inactive.
    void peek(double seconds);

    // The panels that exist now, by display number (read by the owner's checks and by tests).
    const std::map<std::uint32_t, StageCurtainWindow*>& windows() const { return m_windows; }
    // The strip panels of a display: its parts that its panel does not cover.
    std::vector<StageCurtainWindow*> strips(std::uint32_t displayID) const;

    // The parts of a display that a panel with frame `covered` leaves bare (design coordinates):
    // the display less what lies both in the panel and in the display's work area.
    static std::vector<Rect> uncoveredParts(const platform::DisplayInfo& display, const Rect& covered);

    static constexpr double fadeInSeconds = 0.22;
    static constexpr double fadeOutSeconds = 0.18;
    // Index of a studio preset id: deepSpace 0, hazeBlue 1, warmSand 2, nightGreen 3, else 4.
    static int backdropPresetIndex(const QString& presetID);

private:
    void installObservers();
    void removeObservers();
    void rebuildWindows(bool animated);
    void applyStyle(StageCurtainWindow* window, const platform::DisplayInfo& screen);
    void orderFront(StageCurtainWindow* window);
    void endPeek();
    void matchStrips(std::uint32_t displayID, const platform::DisplayInfo& screen);
    void closeStrips(std::uint32_t displayID);
    // Every panel, the strips included.
    std::vector<StageCurtainWindow*> allPanels() const;

    platform::PlatformServices m_services;
    bool m_isActive = false;
    bool m_isPeeking = false;
    CurtainStyle m_style = CurtainStyle::syncedWallpaper();
    bool m_allDisplays = true;
    bool m_blocksClicks = true;
    std::map<std::uint32_t, StageCurtainWindow*> m_windows;
    std::map<std::uint32_t, std::vector<StageCurtainWindow*>> m_strips;
    std::vector<QMetaObject::Connection> m_observers;
    std::unique_ptr<platform::Timer> m_peekTimer;
};

}  // namespace qv
