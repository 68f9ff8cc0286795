#pragma once

// The one object through which the application drives Ghost Notes: the note shown in the notes
// panel, the notes offered in its menu, the panel's look and place, editing and visibility, and
// the capture self-check. It owns the panel (created on the first show()), its click-through
// poll and its reaction to display changes. It stores nothing itself: what has to outlive the
// process goes to the owner through the callbacks.
//
// Observable state: each property has a change signal. Assigning a property through its setter
// always stores the value but signals only when it differs; the controller's own operations
// change single fields of `document` or `appearance` in place and signal every time.
//
// Coordinates are the design's: points, origin at the bottom left of the primary display, y up.
// Main thread only.

#include "GhostNotesEngine/StealthSelfCheckProbe.h"
#include "Platform/PlatformServices.h"
#include "QuillvaneModels/GhostNotes.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class GhostNotesPanel;

class GhostNotesController : public QObject {
    Q_OBJECT
public:
    GhostNotesController(GhostNoteDocument document, GhostNotesAppearance appearance,
                         platform::PlatformServices services, QObject* parent = nullptr);
    ~GhostNotesController() override;

    // --- observable state ---
    const GhostNoteDocument& document() const { return m_document; }
    void setDocument(const GhostNoteDocument& document);
    const GhostNotesAppearance& appearance() const { return m_appearance; }
    void setAppearance(const GhostNotesAppearance& appearance);
    const QList<GhostNoteDocument>& notes() const { return m_notes; }
    void setNotes(const QList<GhostNoteDocument>& notes);
    bool isEditing() const { return m_isEditing; }
    // Runs its action after every assignment, equal or not: the panel takes the keyboard exactly
    // while editing, and `true` makes it key again.
    void setEditing(bool editing);
    bool isVisible() const { return m_isVisible; }
    const std::optional<StealthProbeReport>& probeReport() const { return m_probeReport; }
    void setProbeReport(const std::optional<StealthProbeReport>& report);
    bool showsProbeReport() const { return m_showsProbeReport; }
    void setShowsProbeReport(bool shows);
    bool isProbing() const { return m_isProbing; }
    bool showsProbeMarker() const { return m_showsProbeMarker; }
    bool isTemporarilyInteractive() const { return m_isTemporarilyInteractive; }

    // --- callbacks, set by the owner ---
    std::function<void(const GhostNoteDocument&)> onDocumentChanged;
    std::function<void(const GhostNotesAppearance&)> onAppearanceChanged;
    std::function<void(const QUuid&)> onSelectNote;  // from the notes menu; never called here
    std::function<void()> onNewNote;                 // from the notes menu; never called here
    std::function<void(bool)> onVisibilityChanged;

    // --- operations ---
    void show();
    void hideImmediately();
    void toggleVisibility();
    void load(const GhostNoteDocument& document, const QList<GhostNoteDocument>& notes);
    // Stores the body, takes the title from its first block (40 characters, kept when empty),
    // stamps the time and reports the document. Every call reports, changed or not.
    void updateBody(const QString& body);
    void toggleCheckbox(int lineIndex);
    void setOpacity(double opacity);
    void adjustFontSize(double step);
    void setCollapsed(bool collapsed);
    void setClickThrough(bool clickThrough);
    // Width and height change within 260 … 900 and 90 … 700, the top edge stays; no report.
    void resize(Size delta);
    // Reports the appearance once a resize gesture ends.
    void finishResize();
    // Under the top edge of the first display again; the custom origin is forgotten.
    void snapToNotch();
    // Points kept free under the top edge of the first display for the application's own status
    // pill: the default place there starts this much further down. A panel the user placed
    // stays where it is.
    void setTopReserve(double points);
    double topReserve() const { return m_topReserve; }
    // To another display (the first that is neither the current one nor the first, else the
    // first that is not the current one); false when there is no panel or only one display.
    bool moveToSecondaryDisplay();
    bool currentScreenIsPrimary() const;
    bool hasSecondaryDisplay() const;

    // The capture self-check. Does nothing without a visible panel, and nothing while a check
    // runs (a second check would switch the first one's marker off under it). `finished` (when
    // given) runs after the report is published, or at once when the call did nothing.
    void runStealthSelfCheck(std::function<void()> finished = {});

    // --- used by the notes view ---
    // The user dragged the panel's background: the panel goes to `origin` and the move is
    // reported as the user's (custom origin, snapping off). The controller's own moves never
    // come this way.
    void userMovedPanel(Point origin);
    // A press in the editor while editing takes the keyboard back for the panel.
    void editorPressed();

    // The panel (absent until the first show()) and the services it uses.
    GhostNotesPanel* panel() const;
    const platform::PlatformServices& services() const { return m_services; }
    // The panel's size from the appearance: width by height, or by 44 while collapsed.
    Size panelSize() const;
    // Whether click-through polling runs.
    bool isPollingClickThrough() const { return m_clickThroughTimer != nullptr; }

    static constexpr double collapsedHeight = 44;
    static constexpr double anchorGap = 4;
    static constexpr double clickThroughInterval = 0.1;

signals:
    void documentChanged();
    void appearanceChanged();
    void notesChanged();
    void isEditingChanged();
    void isVisibleChanged();
    void probeReportChanged();
    void showsProbeReportChanged();
    void isProbingChanged();
    void showsProbeMarkerChanged();
    void isTemporarilyInteractiveChanged();

private:
    void makePanel();
    void resizeKeepingTop();
    // The default origin of the panel on `display` (under its top edge).
    Point defaultOrigin(Size size, const platform::DisplayInfo& display) const;
    void reposition();
    void placePanel(const Rect& frame);
    void applyClickThrough();
    void startClickThroughPolling();
    void stopClickThroughPolling();
    void clickThroughTick();
    void screenParametersDidChange();
    void reportAppearance();
    std::optional<platform::DisplayInfo> panelDisplay() const;

    void setVisible(bool visible);
    void setProbing(bool probing);
    void setShowsProbeMarker(bool shows);
    void setTemporarilyInteractive(bool interactive);

    platform::PlatformServices m_services;
    GhostNoteDocument m_document;
    GhostNotesAppearance m_appearance;
    QList<GhostNoteDocument> m_notes;
    bool m_isEditing = false;
    bool m_isVisible = false;
    std::optional<StealthProbeReport> m_probeReport;
    bool m_showsProbeReport = false;
    bool m_isProbing = false;
    bool m_showsProbeMarker = false;
    bool m_isTemporarilyInteractive = false;

    QPointer<GhostNotesPanel> m_panel;
    std::unique_ptr<platform::Timer> m_clickThroughTimer;
    bool m_isPositioning = false;
    double m_topReserve = 0;
};

}  // namespace qv
