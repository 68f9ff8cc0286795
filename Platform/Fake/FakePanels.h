#pragma once

// The panel facility in memory: applies the same widget flags as the real one and records every
// request so tests can assert it (kind, level, stacking among our panels, click-through, shape,
// focus and the window the focus went back to, the capture request), and lets the test switch
// compositing on and off.

#include "Platform/PanelBook.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <vector>

namespace qv::platform {

class FakeScreens;

class FakePanels final : public PanelBook {
    Q_OBJECT
public:
    // Frames convert through the primary display of `screens` (a 1920 × 1080 point primary when
    // none is given or it has no display).
    explicit FakePanels(const FakeScreens* screens = nullptr, QObject* parent = nullptr);
    ~FakePanels() override;

    void setUp(QWidget* panel, const PanelOptions& options) override;
    void setLevel(QWidget* panel, int level) override;
    void orderFront(QWidget* panel) override;
    void setFrame(QWidget* panel, const Rect& designFrame) override;
    Rect frame(const QWidget* panel) const override;
    void setFrameMargins(QWidget* panel, const QMargins& margins) override;
    void setOpacity(QWidget* panel, double opacity) override;
    void setFirstFrameColour(QWidget* panel, const QColor& colour) override { m_firstFrame[panel] = colour; }
    QColor firstFrameColour(const QWidget* panel) const { return m_firstFrame.value(panel); }
    void setClickThrough(QWidget* panel, bool on) override;
    void setShape(QWidget* panel, const QRegion& region) override;
    void clearShape(QWidget* panel) override;
    void setAcceptsFocus(QWidget* panel, bool accepts) override;
    void makeKey(QWidget* panel) override;
    void resignKey(QWidget* panel) override;
    bool isCompositing() const override { return m_compositing; }
    QList<Rect> notificationWindows() const override { return m_notifications; }
    void checkShownOnScreen() override {}  // the test says when (showOnScreen)

    // --- driven and read by tests ---
    // Notification windows of other programs (design coordinates); emits the change signal.
    void setNotificationWindows(const QList<Rect>& windows);
    // Emits compositingChanged() when it differs.
    void setCompositing(bool compositing);
    // Whether a curtain panel counts as on the screen the moment it is shown (the default), or
    // only once the test says so with showOnScreen() (a compositing manager that paints late).
    void setShownOnScreenAtOnce(bool atOnce) { m_onScreenAtOnce = atOnce; }
    // The panel's first frame reached the screen: emits shownOnScreen() for a shown curtain panel
    // not yet on it.
    void showOnScreen(QWidget* panel);
    // The window of another application that is active (0: none); makeKey() takes the focus
    // from it, giving the focus up hands it back. Set while a panel is key, it stands for the
    // user clicking another window: makeKey() on that panel takes the focus again.
    void setActiveWindow(std::uint32_t window) { m_activeWindow = window; }
    // The other application's window that has the keyboard now (0 while one of our panels has it).
    std::uint32_t activeWindow() const { return m_activeWindow; }
    // Every hand-back of the focus, in order: the window that received it.
    const std::vector<std::uint32_t>& focusHandBacks() const { return m_handBacks; }
    // The shown panels, bottom to top, as they would stack on the screen.
    QList<QWidget*> stackingOrder() const;
    // Panels currently set up (shown or not).
    int panelCount() const { return int(m_records.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Rect> m_notifications;
    QHash<const QWidget*, QColor> m_firstFrame;
    void giveUpFocus(Record& r);
    double primaryHeight() const;

    const FakeScreens* m_screens = nullptr;
    bool m_compositing = true;
    bool m_onScreenAtOnce = true;
    std::uint32_t m_activeWindow = 0;
    std::vector<std::uint32_t> m_handBacks;
};

}  // namespace qv::platform
