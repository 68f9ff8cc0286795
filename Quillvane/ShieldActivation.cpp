// Turning the shield on and off and profile changes while it is on, each a walk over the parts
// of the shield (ShieldParts.h); the keystroke-display switch and the Do Not Disturb step of
// quitting.

#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/ShieldParts.h"

#include "QuillvaneModels/L10n.h"

#include <QTimer>

namespace qv {

void ShieldCoordinator::activateShield() {
    if (m_isShieldActive) return;
    assign(m_isShieldActive, true, &ShieldCoordinator::isShieldActiveChanged);
    const ShieldProfile profile = m_settings.activeProfile();
    for (const std::unique_ptr<Part>& part : m_parts) part->turnOn(profile);
    updateContextualHotkeys();
    refreshStatusPill();
    if (onShieldStateChanged) onShieldStateChanged(true);
    // Everything above took a while: the window manager may have mapped the curtain meanwhile.
    // Looking now hides the applications before the event loop paints what was just shown.
    if (m_hiding->isPending()) m_curtain->checkOnScreen();
}

void ShieldCoordinator::deactivateShield() {
    if (!m_isShieldActive) return;
    assign(m_isShieldActive, false, &ShieldCoordinator::isShieldActiveChanged);
    for (const std::unique_ptr<Part>& part : m_parts) part->turnOff();
    if (QWidget* pill = m_statusPill->window()) pill->hide();
    updateContextualHotkeys();
    if (onShieldStateChanged) onShieldStateChanged(false);
}

void ShieldCoordinator::applyProfileChange(const ShieldProfile& o, const ShieldProfile& n) {
    for (const std::unique_ptr<Part>& part : m_parts) part->profileChanged(o, n);
    refreshStatusPill();  // the profile's name may have changed
}

bool ShieldCoordinator::isHidingPending() const { return m_hiding->isPending(); }

void ShieldCoordinator::restoreHiddenApps() { m_hiding->restore(); }

void ShieldCoordinator::applyAutoRedactionMode(AutoRedactionMode mode) { m_autoRedactionPart->start(mode); }

void ShieldCoordinator::showNotes() {
    const GhostNoteDocument note = m_settings.activeNote().value_or(GhostNoteDocument::starter());
    m_ghostNotes->setDocument(note);
    m_ghostNotes->setNotes(QList<GhostNoteDocument>(m_settings.notes.begin(), m_settings.notes.end()));
    m_ghostNotes->setAppearance(m_settings.notesAppearance);
    m_ghostNotes->show();
}

void ShieldCoordinator::peekCurtain() {
    if (!m_curtain->isActive()) return;
    m_curtain->peek(10);
    assign(m_isCurtainPeeking, true, &ShieldCoordinator::isCurtainPeekingChanged);
    m_services.timers->singleShot(10, guarded([this] {
        assign(m_isCurtainPeeking, m_curtain->isPeeking(), &ShieldCoordinator::isCurtainPeekingChanged);
    }));
}

void ShieldCoordinator::setKeystrokeHUD(bool on) {
    if (on && !m_presenter->hasInputMonitoring()) {
        m_presenter->requestInputMonitoring();
        setNotice(keystrokeNotice());
        refreshPermissions();
        return;
    }
    m_presenter->setKeystrokeHUD(on);
    if (m_settings.activeProfile().enableKeystrokeHUD == on) return;
    mutateSettings([on](AppSettings& s) { s.updateActiveProfile([on](ShieldProfile& p) { p.enableKeystrokeHUD = on; }); });
}

void ShieldCoordinator::setRipple(bool on) {
    m_presenter->setRipple(on);
    updateActiveProfile([on](ShieldProfile& p) { p.enableClickRipple = on; });
}

void ShieldCoordinator::prepareForQuit(std::function<void()> done) {
    if (!quitNeedsFocusOff()) {
        QTimer::singleShot(0, this, [done] {
            if (done) done();
        });
        return;
    }
    assign(m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
    std::weak_ptr<bool> alive = m_alive;
    m_focusBridge->turnOff([this, alive, done](bool) {
        if (!alive.expired() && m_focusOnRuns == 0 && !m_focusTurnedOnByUs) setFocusRecord(false);
        if (done) done();
    });
}

void ShieldCoordinator::endWithoutDisplay() {
    if (quitNeedsFocusOff()) {
        assign(m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
        // Bounded by the bridge's time-out; a failure leaves the record for the next launch.
        if (m_focusBridge->turnOffNow()) setFocusRecord(false);
    }
    saveNow();
}

}  // namespace qv
