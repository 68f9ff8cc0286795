#pragma once

// Two small overlays that confirm the shield's state to the presenter:
//  - the edge flash: a glowing border round every display for about two thirds of a second,
//    green when the shield turns on, amber when it turns off; shares and recordings see it too.
//    Each display's border is four strip windows along its edges (never a window over the whole
//    display, which would cost a full-display paint and fill on every flash). With a compositing
//    manager the strips are as wide as border and glow and fade in (0.12 s) and out (0.55 s);
//    without one they are the solid border alone for the same 0.67 s. It never takes a click.
//  - the status pill: a dark rounded label at the top centre of the primary display listing what
//    the shield does; a click on it opens the popover.

#include "Platform/Panels.h"
#include "Platform/Screens.h"
#include "Platform/Timers.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace qv {

// The application's two colours: green for on, granted and confirmed; amber for warnings.
namespace ShieldColor {
inline const QColor green = QColor::fromRgbF(0.18f, 0.85f, 0.55f);
inline const QColor amber = QColor::fromRgbF(1.0f, 0.72f, 0.25f);
}  // namespace ShieldColor

// One strip of a display's border: it paints its part of the display-wide border (and glow),
// `offset` being where the strip lies in the display (points, y down).
class EdgeFlashView : public QWidget {
    Q_OBJECT
public:
    EdgeFlashView(QColor colour, bool glow, QSize displaySize, QPoint offset, QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    // How far into the display the strips reach: the border, plus the glow when there is one.
    static double stripDepth(bool glow);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
    bool m_glow;
    QSize m_displaySize;
    QPoint m_offset;
};

class ShieldEdgeFlash {
public:
    static constexpr double fadeInSeconds = 0.12;
    static constexpr double fadeOutSeconds = 0.55;
    static constexpr double stepSeconds = 1.0 / 60.0;

    ShieldEdgeFlash(platform::Panels* panels, platform::Screens* screens, platform::Timers* timers);
    ~ShieldEdgeFlash();

    void flash(bool turningOff);

    std::int64_t generation() const { return m_generation; }
    // The border panels of the flash on screen (none when idle).
    std::vector<EdgeFlashView*> windows() const;

private:
    void dismissWindows();
    void step(std::int64_t generation);

    platform::Panels* m_panels;
    platform::Screens* m_screens;
    platform::Timers* m_timers;
    std::vector<std::unique_ptr<EdgeFlashView>> m_windows;
    std::unique_ptr<platform::Timer> m_timer;
    std::int64_t m_generation = 0;
    int m_steps = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The pill's look: dot, label, rounded dark background; a click reports.
class StatusPillView : public QWidget {
    Q_OBJECT
public:
    explicit StatusPillView(QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_label;
};

class ShieldStatusPill {
public:
    static constexpr double height = 26;
    // From the top of the first display's visible frame to the pill's top edge.
    static constexpr double topMargin = 8;
    static constexpr double minimumWidth = 120;
    static constexpr double maximumWidth = 520;

    ShieldStatusPill(platform::Panels* panels, platform::Screens* screens);
    ~ShieldStatusPill();

    // Creates the pill on first use, sets its text, sizes and places it and shows it on top.
    // Nothing is shown when there is no display.
    void show(const QString& text, std::function<void()> onClick);
    // The pill's window (none before the first show); its owner hides it.
    StatusPillView* window() const { return m_window.get(); }

private:
    platform::Panels* m_panels;
    platform::Screens* m_screens;
    std::unique_ptr<StatusPillView> m_window;
    std::function<void()> m_onClick;
};

}  // namespace qv
