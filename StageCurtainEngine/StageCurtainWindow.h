#pragma once

// One curtain panel: a frameless window covering a whole display in the window manager's
// "below" layer (over the desktop and its icons, under every window of the user), never focused,
// on every workspace, its content a CurtainBackdropView. Made only by the curtain controller.
//
// PanelFade, shared with the notification-corner panel, runs a panel's opacity to a target over a
// fixed time on the platform's timers (so tests drive it on a manual clock). Each step reads the
// time that really passed, so a loop kept busy (painting, a window manager's reply) shortens the
// fade instead of stretching it: it ends at its target no later than its first step after its
// time is up, and every step goes to the window system at once (Panels::setOpacity).

#include "Platform/Panels.h"
#include "Platform/Screens.h"
#include "Platform/Timers.h"
#include "StageCurtainEngine/CurtainBackdropView.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class PanelFade {
public:
    PanelFade(platform::Timers& timers, platform::Panels& panels, QWidget* panel);
    ~PanelFade();
    // From the panel's current opacity to `target` in `seconds`; `done` runs at the end (not when
    // stopped or restarted).
    void run(double target, double seconds, std::function<void()> done = {});
    void stop();
    bool isRunning() const;

private:
    void tick();
    platform::Timers& m_timers;
    platform::Panels& m_panels;
    QPointer<QWidget> m_panel;
    std::unique_ptr<platform::Timer> m_timer;
    double m_from = 0, m_to = 1, m_duration = 0, m_start = 0;
    std::function<void()> m_done;
};

class StageCurtainWindow final : public QWidget {
    Q_OBJECT
public:
    StageCurtainWindow(platform::Panels& panels, platform::Timers& timers, const platform::DisplayInfo& screen,
                       std::uint32_t displayID);
    ~StageCurtainWindow() override;

    std::uint32_t displayID() const { return m_displayID; }
    CurtainBackdropView* backdrop() const { return m_backdrop; }
    // Where the backdrop lies in this window (points, the window's own coordinates): the whole
    // window by default; for a panel that covers only a strip of its display, the display's
    // rectangle, so that the strip shows its part of the display's look.
    void setBackdropGeometry(const QRect& geometry);
    PanelFade& fade() { return m_fade; }

    // Counts the looks applied to this panel; a picture that arrives for an older look is dropped.
    std::uint64_t styleGeneration() const { return m_styleGeneration; }
    std::uint64_t nextStyleGeneration() { return ++m_styleGeneration; }

signals:
    // The window moved or changed size (the window manager placed it).
    void frameChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    std::uint32_t m_displayID = 0;
    CurtainBackdropView* m_backdrop = nullptr;
    PanelFade m_fade;
    std::uint64_t m_styleGeneration = 0;
    std::optional<QRect> m_backdropGeometry;
};

}  // namespace qv
