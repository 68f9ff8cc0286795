#pragma once

// The keystroke display: the model the controller fills, the view that draws its capsules and
// the click-through window at the bottom centre of the display under the pointer.

#include "SpotlightEngine/KeystrokeHistory.h"
#include "QuillvaneModels/Geometry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

namespace platform {
class Screens;
class Panels;
}

// The capsules to draw. Assigning an equal list stores it without notifying anyone.
class KeystrokeHUDModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::vector<KeystrokeHistory::Entry>& entries() const { return m_entries; }
    void setEntries(const std::vector<KeystrokeHistory::Entry>& entries);

signals:
    void entriesChanged();

private:
    std::vector<KeystrokeHistory::Entry> m_entries;
};

// Capsules side by side, oldest on the left, resting on the bottom edge (8 points up), centred.
// A new capsule scales in from 0.92 with a fade, the others slide aside, a removed one fades out;
// 0.15 s, ease-out.
class KeystrokeHUDView : public QWidget {
    Q_OBJECT
public:
    explicit KeystrokeHUDView(KeystrokeHUDModel* model, QWidget* parent = nullptr);

    KeystrokeHUDModel* model() const { return m_model; }
    // Where each capsule rests once the animation ends (widget coordinates), in model order.
    QList<QRectF> capsuleRects() const;
    // The union of the capsules' rounded shapes as they rest: the window's shape when the desktop
    // cannot blend translucent windows.
    QRegion capsuleRegion() const;
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    // Ends a running animation at once (capsules at rest).
    void settle();
    // Called after each painted frame (the bench measures key press → painted).
    std::function<void()> onPainted;

    static QFont capsuleFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        QRectF rect;
        QString text;
    };
    void modelChanged();
    QList<QRectF> layoutFor(const std::vector<KeystrokeHistory::Entry>& entries) const;

    KeystrokeHUDModel* m_model;
    QVariantAnimation m_animation;
    QHash<QUuid, QRectF> m_from;        // where capsules were drawn when the last change came
    QHash<QUuid, Shown> m_leaving;      // capsules on their way out
    QHash<QUuid, QRectF> m_shownRects;  // resting places of the current list
    QHash<QUuid, QString> m_shownTexts;
};

// The display's window: 640 × 90 points, override-redirect, click-through, never focused.
class KeystrokeHUDWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 640;
    static constexpr int height = 90;

    KeystrokeHUDWindow(platform::Screens* screens, platform::Panels* panels,
                       std::function<std::optional<Point>()> pointer);
    ~KeystrokeHUDWindow() override;

    KeystrokeHUDModel* model() const { return m_model; }
    KeystrokeHUDView* view() const { return m_view; }
    // Moves the window to the bottom centre, 60 points up, of the display under the pointer (else
    // the primary, else the first); with no display it stays where it is.
    void positionOnMouseScreen();
    // The frame the window has in design coordinates (bottom-left origin).
    Rect designFrame() const { return m_frame; }
    void orderFront();
    void orderOut();
    // Without a compositing manager the window shows only its capsules (a shape).
    void setCompositing(bool compositing);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();
    bool m_compositing = true;

    platform::Screens* m_screens;
    platform::Panels* m_panels;
    std::function<std::optional<Point>()> m_pointer;
    KeystrokeHUDModel* m_model;
    KeystrokeHUDView* m_view;
    Rect m_frame{0, 0, width, height};
};

}  // namespace qv
