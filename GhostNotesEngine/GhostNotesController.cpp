#include "GhostNotesEngine/GhostNotesController.h"

#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/MarkdownLite.h"
#include "GhostNotesEngine/NotchAnchorCalculator.h"
#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/TextRules.h"

#include <algorithm>
#include <utility>

namespace qv {
namespace {

constexpr double customOriginTolerance = 20;
constexpr int titleLength = 40;
constexpr ClosedRange widthRange{260, 900};
constexpr ClosedRange heightRange{90, 700};

DisplayTopGeometry topGeometry(const platform::DisplayInfo& d) {
    // X11 reports no camera housing: no safe-area inset and no side areas.
    return DisplayTopGeometry{d.frame, d.visibleFrame, 0, std::nullopt, std::nullopt};
}

QString firstCharacters(const QString& text, int count) {
    const auto bounds = TextRules::graphemeBoundaries(text);
    if (int(bounds.size()) - 1 <= count) return text;
    return text.left(bounds[std::size_t(count)]);
}

}  // namespace

GhostNotesController::GhostNotesController(GhostNoteDocument document, GhostNotesAppearance appearance,
                                           platform::PlatformServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_document(std::move(document)),
      m_appearance(std::move(appearance)) {}

GhostNotesPanel* GhostNotesController::panel() const { return m_panel.data(); }

GhostNotesController::~GhostNotesController() {
    m_clickThroughTimer.reset();
    delete m_panel.data();
}

// --- observable state ---------------------------------------------------------------------

void GhostNotesController::setDocument(const GhostNoteDocument& document) {
    const bool differs = !(document == m_document);
    m_document = document;
    if (differs) emit documentChanged();
}

void GhostNotesController::setAppearance(const GhostNotesAppearance& appearance) {
    const bool differs = !(appearance == m_appearance);
    m_appearance = appearance;
    if (differs) emit appearanceChanged();
}

void GhostNotesController::setNotes(const QList<GhostNoteDocument>& notes) {
    // Documents compare on id, title, body and time; lists element by element.
    const bool differs = !(notes == m_notes);
    m_notes = notes;
    if (differs) emit notesChanged();
}

void GhostNotesController::setEditing(bool editing) {
    const bool differs = editing != m_isEditing;
    m_isEditing = editing;
    if (differs) emit isEditingChanged();
    if (m_panel) {
        m_services.panels->setAcceptsFocus(m_panel, editing);
        if (editing) m_services.panels->makeKey(m_panel);
    }
}

void GhostNotesController::setProbeReport(const std::optional<StealthProbeReport>& report) {
    const bool differs = !(report == m_probeReport);
    m_probeReport = report;
    if (differs) emit probeReportChanged();
}

void GhostNotesController::setShowsProbeReport(bool shows) {
    const bool differs = shows != m_showsProbeReport;
    m_showsProbeReport = shows;
    if (differs) emit showsProbeReportChanged();
}

void GhostNotesController::setVisible(bool visible) {
    const bool differs = visible != m_isVisible;
    m_isVisible = visible;
    if (differs) emit isVisibleChanged();
}

void GhostNotesController::setProbing(bool probing) {
    const bool differs = probing != m_isProbing;
    m_isProbing = probing;
    if (differs) emit isProbingChanged();
}

void GhostNotesController::setShowsProbeMarker(bool shows) {
    const bool differs = shows != m_showsProbeMarker;
    m_showsProbeMarker = shows;
    if (differs) emit showsProbeMarkerChanged();
}

void GhostNotesController::setTemporarilyInteractive(bool interactive) {
    const bool differs = interactive != m_isTemporarilyInteractive;
    m_isTemporarilyInteractive = interactive;
    if (differs) emit isTemporarilyInteractiveChanged();
}

// --- showing and hiding -------------------------------------------------------------------

void GhostNotesController::show() {
    if (!m_panel) makePanel();
    resizeKeepingTop();
    reposition();
    applyClickThrough();
    if (m_panel->isVisible()) {
        m_services.panels->orderFront(m_panel);
    } else {
        m_panel->show();
    }
    setVisible(true);
    if (onVisibilityChanged) onVisibilityChanged(true);
}

void GhostNotesController::hideImmediately() {
    if (m_panel) m_panel->hide();
    setEditing(false);
    setVisible(false);
    stopClickThroughPolling();
    if (onVisibilityChanged) onVisibilityChanged(false);
}

void GhostNotesController::toggleVisibility() {
    if (m_isVisible) {
        hideImmediately();
    } else {
        show();
    }
}

void GhostNotesController::load(const GhostNoteDocument& document, const QList<GhostNoteDocument>& notes) {
    setDocument(document);
    setNotes(notes);
}

// --- the note ------------------------------------------------------------------------------

void GhostNotesController::updateBody(const QString& body) {
    m_document.markdownBody = body;
    emit documentChanged();
    const QString first = MarkdownLite::firstLine(body);
    if (!first.isEmpty()) m_document.title = firstCharacters(first, titleLength);
    emit documentChanged();
    m_document.updatedAt = now();
    emit documentChanged();
    if (onDocumentChanged) onDocumentChanged(m_document);
}

void GhostNotesController::toggleCheckbox(int lineIndex) {
    updateBody(MarkdownLite::toggleCheckbox(m_document.markdownBody, lineIndex));
}

// --- appearance ----------------------------------------------------------------------------

void GhostNotesController::reportAppearance() {
    if (onAppearanceChanged) onAppearanceChanged(m_appearance);
}

void GhostNotesController::setOpacity(double opacity) {
    m_appearance.opacity = GhostNotesAppearance::opacityRange.clamp(opacity);
    emit appearanceChanged();
    reportAppearance();
}

void GhostNotesController::adjustFontSize(double step) {
    m_appearance.fontSize = GhostNotesAppearance::fontSizeRange.clamp(m_appearance.fontSize + step);
    emit appearanceChanged();
    reportAppearance();
}

void GhostNotesController::setCollapsed(bool collapsed) {
    if (collapsed) setEditing(false);
    m_appearance.isCollapsed = collapsed;
    emit appearanceChanged();
    if (m_panel) resizeKeepingTop();
    reportAppearance();
}

void GhostNotesController::setClickThrough(bool clickThrough) {
    if (clickThrough) setEditing(false);
    m_appearance.isClickThrough = clickThrough;
    emit appearanceChanged();
    applyClickThrough();
    reportAppearance();
}

void GhostNotesController::resize(Size delta) {
    m_appearance.width = widthRange.clamp(m_appearance.width + delta.width);
    emit appearanceChanged();
    m_appearance.height = heightRange.clamp(m_appearance.height + delta.height);
    emit appearanceChanged();
    if (m_panel) resizeKeepingTop();
}

void GhostNotesController::finishResize() { reportAppearance(); }

void GhostNotesController::snapToNotch() {
    m_appearance.snapToNotch = true;
    emit appearanceChanged();
    m_appearance.customOrigin.reset();
    emit appearanceChanged();
    reposition();
    reportAppearance();
}

bool GhostNotesController::moveToSecondaryDisplay() {
    const QList<platform::DisplayInfo> displays = m_services.screens->displays();
    if (!m_panel || displays.size() < 2) return false;
    const std::uint32_t current = panelDisplay().value_or(displays.front()).id;
    std::optional<platform::DisplayInfo> target;
    for (const auto& d : displays) {
        if (d.id != current && d.id != displays.front().id) {
            target = d;
            break;
        }
    }
    if (!target) {
        for (const auto& d : displays) {
            if (d.id != current) {
                target = d;
                break;
            }
        }
    }
    if (!target) return false;
    const Rect frame = m_services.panels->frame(m_panel);
    const Point origin = defaultOrigin(frame.size, *target);
    m_appearance.snapToNotch = false;
    emit appearanceChanged();
    m_appearance.customOrigin = origin;
    emit appearanceChanged();
    placePanel(Rect(origin, frame.size));
    reportAppearance();
    return true;
}

bool GhostNotesController::currentScreenIsPrimary() const {
    const QList<platform::DisplayInfo> displays = m_services.screens->displays();
    if (displays.isEmpty()) return true;
    const auto display = panelDisplay();
    return (display ? display->id : displays.front().id) == displays.front().id;
}

bool GhostNotesController::hasSecondaryDisplay() const { return m_services.screens->displays().size() > 1; }

std::optional<platform::DisplayInfo> GhostNotesController::panelDisplay() const {
    if (!m_panel) return std::nullopt;
    return StealthSelfCheckProbe::displayFor(m_services.screens->displays(), m_services.panels->frame(m_panel));
}

// --- the panel -----------------------------------------------------------------------------

Size GhostNotesController::panelSize() const {
    return Size{m_appearance.width, m_appearance.isCollapsed ? collapsedHeight : m_appearance.height};
}

void GhostNotesController::makePanel() {
    m_panel = new GhostNotesPanel(this);
    connect(m_services.screens.get(), &platform::Screens::changed, this,
            &GhostNotesController::screenParametersDidChange);
}

void GhostNotesController::placePanel(const Rect& frame) {
    if (!m_panel) return;
    m_isPositioning = true;
    m_services.panels->setFrame(m_panel, frame);
    m_isPositioning = false;
}

void GhostNotesController::resizeKeepingTop() {
    if (!m_panel) return;
    const Rect f = m_services.panels->frame(m_panel);
    const Size s = panelSize();
    placePanel(Rect(f.minX(), f.maxY() - s.height, s.width, s.height));
}

void GhostNotesController::reposition() {
    if (!m_panel) return;
    const Size size = panelSize();
    const QList<platform::DisplayInfo> displays = m_services.screens->displays();
    if (!m_appearance.snapToNotch && m_appearance.customOrigin) {
        const Point origin = *m_appearance.customOrigin;
        for (const auto& d : displays) {
            if (d.frame.outset(customOriginTolerance, customOriginTolerance).contains(origin)) {
                placePanel(Rect(NotchAnchorCalculator::clamp(origin, size, d.frame), size));
                return;
            }
        }
    }
    // A custom origin that no display is near stays stored for when one comes back.
    if (displays.isEmpty()) return;
    placePanel(Rect(defaultOrigin(size, displays.front()), size));
}

Point GhostNotesController::defaultOrigin(Size size, const platform::DisplayInfo& display) const {
    const QList<platform::DisplayInfo> displays = m_services.screens->displays();
    const bool first = !displays.isEmpty() && displays.front().id == display.id;
    return NotchAnchorCalculator::origin(size, topGeometry(display), anchorGap + (first ? m_topReserve : 0));
}

void GhostNotesController::setTopReserve(double points) {
    if (m_topReserve == points) return;
    m_topReserve = points;
    reposition();
}

void GhostNotesController::userMovedPanel(Point origin) {
    if (!m_panel) return;
    m_services.panels->setFrame(m_panel, Rect(origin, m_services.panels->frame(m_panel).size));
    m_appearance.snapToNotch = false;
    emit appearanceChanged();
    m_appearance.customOrigin = m_services.panels->frame(m_panel).origin;
    emit appearanceChanged();
    reportAppearance();
}

void GhostNotesController::editorPressed() {
    if (m_isEditing && m_panel) m_services.panels->makeKey(m_panel);
}

void GhostNotesController::screenParametersDidChange() {
    if (m_isVisible) reposition();
}

// --- click-through -------------------------------------------------------------------------

void GhostNotesController::applyClickThrough() {
    if (!m_panel) return;
    m_services.panels->setClickThrough(m_panel, m_appearance.isClickThrough);
    if (m_appearance.isClickThrough) {
        startClickThroughPolling();
    } else {
        stopClickThroughPolling();
    }
}

void GhostNotesController::startClickThroughPolling() {
    if (m_clickThroughTimer) return;
    QPointer<GhostNotesController> self(this);
    m_clickThroughTimer = m_services.timers->create([self] {
        if (self) self->clickThroughTick();
    });
    m_clickThroughTimer->setPrecise(true);
    m_clickThroughTimer->start(clickThroughInterval, true);
}

void GhostNotesController::stopClickThroughPolling() {
    if (m_clickThroughTimer) m_clickThroughTimer->stop();
    m_clickThroughTimer.reset();
    setTemporarilyInteractive(false);
}

void GhostNotesController::clickThroughTick() {
    if (!m_panel) return;
    // Super and Alt held together (other modifiers may be held as well) grab the notes.
    const platform::HeldModifiers held = m_services.pointer->currentModifiers();
    const bool grab = held.super && held.alt;
    if (grab == m_isTemporarilyInteractive) return;
    setTemporarilyInteractive(grab);
    m_services.panels->setClickThrough(m_panel, !grab);
}

// --- the capture self-check ----------------------------------------------------------------

void GhostNotesController::runStealthSelfCheck(std::function<void()> finished) {
    if (!m_panel || !m_isVisible || m_isProbing) {
        if (finished) finished();
        return;
    }
    setProbing(true);
    QPointer<GhostNotesController> self(this);
    StealthSelfCheckProbe::Context context;
    context.capture = m_services.capture;
    context.screens = m_services.screens;
    context.timers = m_services.timers;
    context.panelVisible = [self] { return self && self->m_panel && self->m_isVisible && self->m_panel->isVisible(); };
    context.panelFrame = [self] {
        return self && self->m_panel ? self->m_services.panels->frame(self->m_panel) : Rect::null();
    };
    StealthSelfCheckProbe::run(
        context,
        [self](bool on) {
            if (self) self->setShowsProbeMarker(on);
        },
        [self, finished](const StealthProbeReport& report) {
            if (self) {
                self->setProbeReport(report);
                self->setShowsProbeReport(true);
                self->setProbing(false);
            }
            if (finished) finished();
        });
}

}  // namespace qv
