#pragma once

// The whole content of the notes panel: a dark rounded card with the rendered note, a toolbar
// while the pointer is over it (or while editing, or while the check's banner shows), a one-line
// collapsed form, a plain-text editor, a corner handle that resizes the panel, and the magenta
// marker of the capture self-check. It keeps only its hover state and the progress of a resize
// drag; everything else it reads from the controller, and every action goes back to it.

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class QLabel;
class QVBoxLayout;

namespace qv {

class GhostNotesController;
class IconButton;
class NoteBlocksView;
class ProbeReportBanner;
class StatusDot;

class GhostNotesView : public QWidget {
    Q_OBJECT
public:
    GhostNotesView(GhostNotesController* controller, QWidget* parent = nullptr);
    ~GhostNotesView() override;

    static constexpr double cornerRadius = 16;

    // Without a compositing manager the card is drawn opaque (the panel is cut to its shape).
    void setOpaqueCard(bool opaque);
    bool isOpaqueCard() const { return m_opaque; }

    bool isHovering() const { return m_hovering; }
    // What the pointer entering or leaving the card does (also for tests).
    void setHovering(bool hovering);
    bool isToolbarShown() const;

    // The parts, for the panel and for tests.
    StatusDot* statusDot() const;  // the self-check button of the form on show
    QToolButton* notesMenuButton() const { return m_notesMenuButton; }
    QSlider* opacitySlider() const { return m_opacity; }
    IconButton* smallerButton() const { return m_smaller; }
    IconButton* largerButton() const { return m_larger; }
    IconButton* clickThroughButton() const { return m_clickThrough; }
    IconButton* editButton() const { return m_edit; }
    IconButton* collapseButton() const { return m_collapse; }
    IconButton* hideButton() const { return m_hide; }
    IconButton* expandButton() const { return m_expand; }
    QWidget* resizeHandle() const { return m_handle; }
    QWidget* marker() const { return m_marker; }
    QWidget* toolbar() const { return m_toolbar; }
    QWidget* collapsedRow() const { return m_collapsedRow; }
    QLabel* collapsedLabel() const { return m_collapsedLabel; }
    QPlainTextEdit* editor() const { return m_editor; }
    NoteBlocksView* blocksView() const { return m_blocks; }
    ProbeReportBanner* banner() const { return m_banner; }
    // Builds the notes menu as it would open now (the display count is read now).
    QMenu* notesMenu();

    // The progress of a resize drag: the translation already applied (points, y down).
    std::optional<QPointF> resizeStart() const { return m_resizeStart; }
    // The resize handle's drag, as the handle reports it (translation since the press).
    void resizeDragChanged(QPointF translation);
    void resizeDragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildToolbar();
    void buildCollapsedRow();
    void refreshDocument();
    void refreshAppearance();
    void refreshEditing();
    void refreshProbe();
    void refreshChrome();
    void syncEditor();
    void placeOverlays();
    void runCheckButton();

    QPointer<GhostNotesController> m_controller;
    bool m_hovering = false;
    bool m_opaque = false;
    std::optional<QPointF> m_resizeStart;
    QString m_editorBody;  // the text the editor holds, as last read or written
    std::optional<QPointF> m_dragPress;     // global position of a background press
    QPointF m_dragOrigin;                   // the panel's origin at that press (design)

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_toolbar = nullptr;
    StatusDot* m_toolbarDot = nullptr;
    QToolButton* m_notesMenuButton = nullptr;
    QMenu* m_menu = nullptr;
    QSlider* m_opacity = nullptr;
    IconButton* m_smaller = nullptr;
    IconButton* m_larger = nullptr;
    IconButton* m_clickThrough = nullptr;
    IconButton* m_edit = nullptr;
    IconButton* m_collapse = nullptr;
    IconButton* m_hide = nullptr;
    ProbeReportBanner* m_banner = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    NoteBlocksView* m_blocks = nullptr;
    QWidget* m_collapsedRow = nullptr;
    StatusDot* m_collapsedDot = nullptr;
    QLabel* m_collapsedLabel = nullptr;
    IconButton* m_expand = nullptr;
    QWidget* m_marker = nullptr;
    QWidget* m_handle = nullptr;
};

}  // namespace qv
