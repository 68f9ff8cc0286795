// What the global hot keys do, and the operations the popover shares with them: drawing a mask,
// scanning once, pausing the masks and switching the spotlight.

#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/ShieldParts.h"

#include "PrivacyMaskEngine/MaskSelectionOverlay.h"
#include "QuillvaneModels/L10n.h"

namespace qv {

void ShieldCoordinator::handleHotkey(GlobalHotkeyCenter::Action action, bool keyDown) {
    using A = GlobalHotkeyCenter::Action;
    if (!keyDown) return;
    switch (action) {
    case A::toggleShield: toggleShield(); break;
    case A::drawMask: beginDrawingMask(); break;
    case A::toggleNotes: toggleNotes(); break;
    case A::spotlight:
        if (!m_presenter->isSpotlightOn() && !m_presenter->canDim()) {
            setNotice(spotlightCannotDimNotice());
            break;
        }
        if (m_settings.spotlight.holdToActivate) m_presenter->setSpotlight(true);
        else m_presenter->setSpotlight(!m_presenter->isSpotlightOn());
        break;
    case A::scanNow: scanNow(); break;
    case A::pauseMasks: togglePauseMasks(); break;
    }
}

void ShieldCoordinator::hotkeyReleased(GlobalHotkeyCenter::Action action) {
    if (action == GlobalHotkeyCenter::Action::spotlight && m_settings.spotlight.holdToActivate)
        m_presenter->setSpotlight(false);
}

void ShieldCoordinator::toggleNotes() {
    if (m_ghostNotes->isVisible()) {
        m_ghostNotes->hideImmediately();
        m_notes->userTookOver();
    } else {
        showNotes();
    }
}

void ShieldCoordinator::togglePauseMasks() {
    const bool paused = !masksPaused();
    m_maskManager->setPaused(paused);
    assign(m_signalled.masksPaused, paused, &ShieldCoordinator::masksPausedChanged);
    refreshStatusPill();
}

void ShieldCoordinator::unpauseMasks() {
    if (!masksPaused()) return;
    m_maskManager->setPaused(false);
    assign(m_signalled.masksPaused, false, &ShieldCoordinator::masksPausedChanged);
    refreshStatusPill();
}

void ShieldCoordinator::beginDrawingMask() {
    if (MaskSelectionOverlay::isActive()) return;
    unpauseMasks();
    std::weak_ptr<bool> alive = m_alive;
    MaskSelectionOverlay::begin(m_services, [this, alive](std::optional<Rect> rect) {
        if (!alive.expired()) finishDrawingMask(rect);
    });
}

void ShieldCoordinator::finishDrawingMask(const std::optional<Rect>& rect) {
    if (!rect) return;
    m_maskManager->addManual(*rect, m_settings.manualMaskStyle, m_settings.pinManualMasksToWindows);
}

void ShieldCoordinator::scanNow() {
    refreshPermissions();
    if (!m_permissions.screenRecording) {
        // No prompt or privacy pane exists here: capture simply does not work in this session.
        setNotice(L(QStringLiteral("Auto-redaction cannot run: screen capture is not available in this session.")));
        return;
    }
    unpauseMasks();
    applyDetectionSettings();
    runScan();
}

void ShieldCoordinator::runScan() {
    // A shield-off while the scan runs drops its hits; then nothing is posted either.
    std::weak_ptr<bool> alive = m_alive;
    const int stops = m_autoRedactionStops;
    m_autoRedaction->scanNow([this, alive, stops](std::optional<int> count) {
        if (alive.expired()) return;
        if (count) {
            setNotice(*count != 0 ? LF(QStringLiteral("Scan complete: %d items covered."), *count)
                                  : L(QStringLiteral("Scan complete: nothing sensitive found.")));
        } else if (stops != m_autoRedactionStops) {
            return;  // dropped by a stop while it ran
        } else if (const std::optional<ScreenCaptureError> error = m_autoRedaction->lastError()) {
            setNotice(LF(QStringLiteral("Scan failed: %@"), errorDescription(*error)));
        }
    }, /*afresh=*/true);
}

void ShieldCoordinator::toggleSpotlight() {
    if (!m_presenter->isSpotlightOn() && !m_presenter->canDim()) {
        setNotice(spotlightCannotDimNotice());
        return;
    }
    m_presenter->setSpotlight(!m_presenter->isSpotlightOn());
}

QString ShieldCoordinator::spotlightCannotDimNotice() {
    return L(QStringLiteral("The spotlight needs a compositor to dim."));
}

}  // namespace qv
