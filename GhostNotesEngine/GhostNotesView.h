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
    // The toolbar's band at the top of the expanded card (8 + 20 + 2), kept while it is away.
    static constexpr int toolbarHeight = 30;
    // Space between that band and the first row of the note.
    static constexpr double blocksTopInset = 4;
    // At most this much of a title or first line is measured for one line of the panel.
    static constexpr int maxShownCharacters = 1000;

    // How the toolbar shares a width: the notes menu's width (its title cut to fit), the
    // opacity slider's width (0: hidden) and whether the opacity icon shows. The dot and the six
    // buttons always show; the toolbar never needs more than `width`.
    struct ToolbarPlan {
        int menuWidth = 0;
        int sliderWidth = 0;
        bool showsOpacityIcon = false;
        friend bool operator==(const ToolbarPlan&, const ToolbarPlan&) = default;
    };
    static ToolbarPlan toolbarPlan(int width, int menuIdealWidth);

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
    // The sign that click-through is on: on the card where the toolbar's button is while the
    // toolbar is away, and in the collapsed row.
    IconButton* clickThroughBadge() const { return m_clickThroughBadge; }
    IconButton* collapsedClickThroughBadge() const { return m_collapsedBadge; }
    QLabel* opacityIcon() const { return m_opacityIcon; }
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
    // A change of the interface language shows at once in every text and help text.
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar();
    void setHelpTexts();
    void buildCollapsedRow();
    void refreshDocument();
    void refreshAppearance();
    void refreshEditing();
    void refreshProbe();
    void refreshChrome();
    void refreshCollapsedLabel();
    void layoutRows();
    void layoutToolbar();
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

    QWidget* m_toolbar = nullptr;
    StatusDot* m_toolbarDot = nullptr;
    QToolButton* m_notesMenuButton = nullptr;
    QMenu* m_menu = nullptr;
    int m_menuChrome = 0;  // what the notes menu button adds around its title
    QLabel* m_opacityIcon = nullptr;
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
    IconButton* m_clickThroughBadge = nullptr;
    IconButton* m_collapsedBadge = nullptr;
    QWidget* m_marker = nullptr;
    QWidget* m_handle = nullptr;
};

}  // namespace qv
