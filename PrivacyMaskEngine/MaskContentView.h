#pragma once

// The content of one mask panel: draws the mask in one of its three looks (frosted glass made
// from the surroundings, a seeded mosaic of 14 pt blocks, or a solid block with a lock badge and
// a label), moves the panel when dragged by its inside and resizes it by its 8 pt edges, shows a
// small toolbar and an outline while the pointer is over it, and asks for the context menu on a
// right-click. It decides nothing about masks: it reports through callbacks that the mask
// overlay manager installs.
//
// The window is opaque (no alpha visual, no shape); the rounded outline is drawn inside it.
// Geometry in the callbacks and hooks is in global design coordinates (points, origin at the
// bottom left of the primary display, y up).

#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/PrivacyMask.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QHBoxLayout;
class QTimer;

namespace qv {

// A toolbar button that calls its handler when clicked.
class ClosureButton : public QToolButton {
    Q_OBJECT
public:
    explicit ClosureButton(std::function<void()> handler, QWidget* parent = nullptr);
    std::function<void()> handler;
};

// The hover toolbar: a dark rounded strip of ClosureButtons.
class MaskToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MaskToolbar(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QHBoxLayout* m_row;
};

class MaskContentView : public QWidget {
    Q_OBJECT
public:
    struct Edges {
        enum : int { left = 1, right = 2, top = 4, bottom = 8 };
        int rawValue = 0;
        bool has(int e) const { return (rawValue & e) != 0; }
        friend bool operator==(const Edges&, const Edges&) = default;
    };
    enum class DragKind { move, resize };

    static constexpr double cornerRadius = 10;
    static constexpr double mosaicBlock = 14;
    static constexpr double edgeBand = 8;
    static constexpr double minimumSide = 16;
    static constexpr int hideChromeDelayMs = 1200;

    MaskContentView(const Size& size, RedactionStyle style, MaskSource source, std::uint64_t seed,
                    QWidget* parent = nullptr);
    ~MaskContentView() override;

    RedactionStyle style() const { return m_style; }
    void setStyle(RedactionStyle style);  // a different look is applied at once
    MaskSource source() const { return m_source; }
    std::uint64_t seed() const { return m_seed; }
    std::optional<QString> categoryLabel() const { return m_categoryLabel; }
    void setCategoryLabel(std::optional<QString> label);
    bool isPinned() const { return m_isPinned; }
    void setPinned(bool pinned) { m_isPinned = pinned; }

    // Callbacks set by the mask overlay manager.
    std::function<void(const Rect&)> onFrameCommitted;  // after a move or resize that changed the frame
    std::function<void(QPoint globalQtPosition, MaskContentView*)> onMenuRequested;
    std::function<void()> onStyleCycle;
    std::function<void()> onTogglePin;
    std::function<void()> onClose;

    // Hooks to the panel, set by the panel: its frame and moving it (redrawn at once). Without
    // a frame the view has no window and ignores drags. Drags follow the events' own global
    // positions (points), so queued motion is replayed exactly as the pointer moved.
    std::function<std::optional<Rect>()> panelFrame;
    std::function<void(const Rect&)> setPanelFrame;

    void applyStyle();
    void rebuildToolbar();

    // The frosted look's picture of the surroundings (see FrostedGlass); null: opaque grey.
    void setBackdrop(const QImage& image);
    const QImage& backdrop() const { return m_backdrop; }

    // The label text: the category label upper-cased, else "REDACTED" (localised).
    QString labelText() const;

    // Layout results, for drawing and for tests (widget coordinates, top-left origin).
    bool isLabelVisible() const { return m_labelVisible; }
    bool isLockVisible() const { return m_lockVisible; }
    QRectF lockRect() const { return m_lockRect; }
    QRectF labelRect() const { return m_labelRect; }
    bool isOutlineVisible() const { return m_outlineVisible; }
    bool isToolbarShown() const;
    MaskToolbar* toolbar() const { return m_toolbar; }
    QList<ClosureButton*> toolbarButtons() const;
    std::optional<DragKind> dragKind() const { return m_dragKind; }

    // The edges hit by a point in widget coordinates (top-left origin, y down).
    Edges edgesAt(QPointF widgetPoint) const;
    // The cursor the pointer shows there.
    Qt::CursorShape cursorAt(QPointF widgetPoint) const;

    // The frame after a drag of `delta` (design coordinates) from `start`.
    static Rect draggedFrame(const Rect& start, DragKind kind, Edges edges, Point delta);

    // The mosaic for a seed and a view size: one pixel per 14 pt block, ⌈w/14⌉ x ⌈h/14⌉ (at
    // least 1 x 1), cool greys from a SplitMix64 sequence started at the seed.
    static QImage mosaicImage(std::uint64_t seed, const Size& size);
    const QImage& mosaic() const { return m_mosaic; }

    // Pointer entry points (also what the real events call).
    void pointerEntered();
    void pointerExited();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // A change of the interface language shows at once in the toolbar's help texts.
    void changeEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void layoutChrome();
    void hideChrome();

    RedactionStyle m_style;
    MaskSource m_source;
    std::uint64_t m_seed;
    std::optional<QString> m_categoryLabel;
    bool m_isPinned = false;
    QImage m_backdrop;
    QImage m_mosaic;
    QSizeF m_lastMosaicSize;
    MaskToolbar* m_toolbar = nullptr;
    QTimer* m_hideChrome = nullptr;
    bool m_outlineVisible = false;
    bool m_labelVisible = false;
    bool m_lockVisible = false;
    QRectF m_lockRect, m_labelRect;
    std::optional<DragKind> m_dragKind;
    Edges m_dragEdges;
    QPointF m_dragStartMouse;  // global, Qt's top-left coordinates
    Rect m_dragStartFrame;
};

}  // namespace qv
