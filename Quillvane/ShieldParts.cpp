#include "Quillvane/ShieldParts.h"

#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/Logging.h"

namespace qv {

namespace {

Q_LOGGING_CATEGORY(lcShield, "app.quillvane.Quillvane.shield")

QList<GhostNoteDocument> noteList(const AppSettings& s) { return QList<GhostNoteDocument>(s.notes.begin(), s.notes.end()); }

}  // namespace

QString ShieldCoordinator::keystrokeNotice() {
    return L(QStringLiteral("The keystroke display cannot read the keyboard in this session."));
}

// ---------------------------------------------------------------------------------------------
// 1. Curtain

void ShieldCoordinator::CurtainPart::turnOn(const ShieldProfile& profile) {
    // The curtain before the flash: its windows are asked for before anything else the shield
    // shows, so its first frame is not queued behind the flash's. When applications are hidden,
    // it comes without its fade-in: they go as soon as the curtain is seen on the screen, and a
    // curtain only just fading in would still show the desktop where they were.
    if (profile.curtainEnabled)
        c.m_curtain->activate(profile.curtainStyle, true, c.m_settings.curtainBlocksDesktopClicks,
                              !(profile.hideApps && !profile.hiddenAppBundleIDs.isEmpty()));
    if (c.m_settings.edgeFlashEnabled) c.m_edgeFlash->flash(false);
    if (c.m_settings.shieldSoundEnabled && c.m_playShieldSound) c.m_playShieldSound();
}

void ShieldCoordinator::CurtainPart::turnOff() {
    if (c.m_settings.edgeFlashEnabled) c.m_edgeFlash->flash(true);  // no sound going off
    c.m_curtain->deactivate(true);
    c.assign(c.m_isCurtainPeeking, false, &ShieldCoordinator::isCurtainPeekingChanged);
}

void ShieldCoordinator::CurtainPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.curtainEnabled == n.curtainEnabled && o.curtainStyle == n.curtainStyle) return;
    if (!n.curtainEnabled) {
        c.m_curtain->deactivate(true);
    } else if (c.m_curtain->isActive()) {
        c.m_curtain->update(n.curtainStyle);
    } else {
        // Always with its fade-in here: hiding that follows waits for the curtain to be seen.
        c.m_curtain->activate(n.curtainStyle, true, c.m_settings.curtainBlocksDesktopClicks, true);
    }
}

void ShieldCoordinator::CurtainPart::settingsChanged(const AppSettings& old, const AppSettings& now) {
    if (old.curtainBlocksDesktopClicks != now.curtainBlocksDesktopClicks)
        c.m_curtain->updateBlocksClicks(now.curtainBlocksDesktopClicks);
}

// ---------------------------------------------------------------------------------------------
// 2. Hiding

ShieldCoordinator::HidingPart::HidingPart(ShieldCoordinator& coordinator) : Part(coordinator) {
    m_wait = c.m_services.timers->create(c.guarded([this] {
        if (!m_pending) return;
        qCWarning(lcShield, "the curtain was not seen on the screen within %g s; hiding the applications now",
                  kHidingWaitsForCurtainSeconds);
        hidePending();
    }));
    m_wait->setPrecise(true);
    c.m_curtain->onShownOnScreen = c.guarded([this] {
        if (m_pending) hidePending();
    });
}

void ShieldCoordinator::HidingPart::turnOn(const ShieldProfile& profile) {
    if (profile.hideApps) hideOnceCurtainShows(profile.hiddenAppBundleIDs);
}

void ShieldCoordinator::HidingPart::turnOff() { restore(); }

void ShieldCoordinator::HidingPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.hideApps != n.hideApps || o.hiddenAppBundleIDs != n.hiddenAppBundleIDs) {
        if (n.hideApps) hideOnceCurtainShows(n.hiddenAppBundleIDs);  // also shows what is no longer listed
        else restore();
    }
    // The curtain went away (the part before this one) while hiding waited for it.
    if (m_pending && !c.m_curtain->isActive()) hidePending();
}

void ShieldCoordinator::HidingPart::hideOnceCurtainShows(const QStringList& bundleIDs) {
    cancelPending();
    // The applications go only once the curtain is seen on the screen: gone earlier, they would
    // leave the bare desktop showing until it is. Without a curtain there is nothing to wait for.
    if (!c.m_curtain->isActive() || c.m_curtain->isOnScreen()) {
        c.m_appVelk->hide(bundleIDs);
        return;
    }
    m_pending = bundleIDs;
    m_wait->start(kHidingWaitsForCurtainSeconds, false);
}

void ShieldCoordinator::HidingPart::hidePending() {
    if (!m_pending) return;
    const QStringList bundleIDs = *m_pending;
    cancelPending();
    c.m_appVelk->hide(bundleIDs);  // (records them in the ledger first)
}

void ShieldCoordinator::HidingPart::cancelPending() {
    m_pending.reset();
    m_wait->stop();
}

void ShieldCoordinator::HidingPart::restore() {
    cancelPending();
    c.m_appVelk->restore();
}

// ---------------------------------------------------------------------------------------------
// 3. Notification corner

void ShieldCoordinator::CornerPart::turnOn(const ShieldProfile& profile) {
    if (!profile.notificationCornerBlockerEnabled) return;
    c.m_cornerBlocker->setOptionPeekEnabled(c.m_settings.optionPeekEnabled);
    c.m_cornerBlocker->show();
}

void ShieldCoordinator::CornerPart::turnOff() { c.m_cornerBlocker->hide(); }

void ShieldCoordinator::CornerPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.notificationCornerBlockerEnabled == n.notificationCornerBlockerEnabled) return;
    // The peek option is the settings' and reaches the panel through settingsChanged.
    if (n.notificationCornerBlockerEnabled) c.m_cornerBlocker->show();
    else c.m_cornerBlocker->hide();
}

void ShieldCoordinator::CornerPart::settingsChanged(const AppSettings& old, const AppSettings& now) {
    if (old.optionPeekEnabled != now.optionPeekEnabled) c.m_cornerBlocker->setOptionPeekEnabled(now.optionPeekEnabled);
}

// ---------------------------------------------------------------------------------------------
// 4. Do Not Disturb

void ShieldCoordinator::DoNotDisturbPart::turnOn(const ShieldProfile& profile) {
    if (profile.triggerFocusShortcut) runOn();
}

void ShieldCoordinator::DoNotDisturbPart::turnOff() {
    if (!c.m_focusTurnedOnByUs) return;
    c.assign(c.m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
    if (c.m_settings.turnOffFocusOnExit) runOff();
    else if (c.m_focusOnRuns == 0) c.setFocusRecord(false);  // left on, as the settings ask
}

void ShieldCoordinator::DoNotDisturbPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.triggerFocusShortcut == n.triggerFocusShortcut) return;
    if (n.triggerFocusShortcut) {
        runOn();
    } else if (c.m_focusTurnedOnByUs) {
        // Unlike shield-off, whatever turnOffFocusOnExit says: the user just asked for it off.
        c.assign(c.m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
        runOff();
    }
}

void ShieldCoordinator::DoNotDisturbPart::runOn() {
    ShieldCoordinator& co = c;
    std::weak_ptr<bool> alive = co.m_alive;
    co.m_focusBridge->installation([&co, alive](ShortcutsFocusBridge::Installation installation) {
        if (alive.expired()) return;
        co.setFocusInstallation(installation);
        if (installation.kind != ShortcutsFocusBridge::Installation::Kind::installed || !co.m_isShieldActive) return;
        // Recorded before the script runs: a run that ends while Do Not Disturb is on leaves the
        // record, and the next launch turns it off.
        ++co.m_focusOnRuns;
        co.setFocusRecord(true);
        co.m_focusBridge->turnOn([&co, alive](bool ok) {
            if (alive.expired()) return;
            --co.m_focusOnRuns;
            if (!ok) {
                if (co.m_focusOnRuns == 0 && !co.m_focusTurnedOnByUs) co.setFocusRecord(false);
                // Said where the user looks: the script failed, so notifications still show.
                if (co.m_isShieldActive)
                    co.setNotice(LF(QStringLiteral("Do Not Disturb could not be turned on: the script “%@” did not run. See "
                                                   "Settings › Do Not Disturb."),
                                    ShortcutsFocusBridge::onShortcutName));
                return;
            }
            if (co.m_isShieldActive) {
                co.assign(co.m_focusTurnedOnByUs, true, &ShieldCoordinator::focusTurnedOnByUsChanged);
            } else if (co.m_settings.turnOffFocusOnExit) {
                // The shield went off while the script ran: undo it at once.
                co.m_doNotDisturb->runOff();
            } else if (co.m_focusOnRuns == 0 && !co.m_focusTurnedOnByUs) {
                co.setFocusRecord(false);  // left on, as the settings ask: nothing for a later run to undo
            }
        });
    });
}

void ShieldCoordinator::DoNotDisturbPart::runOff() {
    ShieldCoordinator& co = c;
    std::weak_ptr<bool> alive = co.m_alive;
    co.m_focusBridge->turnOff([&co, alive](bool) {
        if (!alive.expired() && co.m_focusOnRuns == 0 && !co.m_focusTurnedOnByUs) co.setFocusRecord(false);
    });
}

// ---------------------------------------------------------------------------------------------
// 5. Auto-redaction

void ShieldCoordinator::AutoRedactionPart::turnOn(const ShieldProfile& profile) {
    // The permissions ask other processes (the accessibility bus, logind): read only once every
    // cover is asked for, so a slow answer never delays one; this part is the first to need them.
    c.refreshPermissions();
    start(profile.autoRedactionMode);
}

void ShieldCoordinator::AutoRedactionPart::turnOff() { stop(); }

void ShieldCoordinator::AutoRedactionPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.autoRedactionMode == n.autoRedactionMode) return;
    stop();
    start(n.autoRedactionMode);
}

void ShieldCoordinator::AutoRedactionPart::settingsChanged(const AppSettings& old, const AppSettings& now) {
    // The models take seconds to load: loaded before the first scan is due, not at it.
    if (now.activeProfile().autoRedactionMode != AutoRedactionMode::off) c.m_autoRedaction->prepareRecognition();
    if (!(old.detection == now.detection) || old.autoMaskStyle != now.autoMaskStyle) c.applyDetectionSettings();
}

void ShieldCoordinator::AutoRedactionPart::start(AutoRedactionMode mode) {
    if (mode == AutoRedactionMode::off) return;
    if (!c.m_permissions.screenRecording) {
        c.setNotice(L(QStringLiteral("Auto-redaction cannot run: screen capture is not available in this session.")));
        return;
    }
    // The settings never hold the values the user chose to ignore until quit: keep the
    // controller's own list.
    SensitiveDetectionConfig config = c.m_settings.detection;
    config.ignoredFingerprints = c.m_autoRedaction->config().ignoredFingerprints;
    c.m_autoRedaction->start(mode, config, c.m_settings.autoMaskStyle);
}

void ShieldCoordinator::AutoRedactionPart::stop() {
    ++c.m_autoRedactionStops;
    c.m_autoRedaction->stop();
}

// ---------------------------------------------------------------------------------------------
// 6. Notes

void ShieldCoordinator::NotesPart::turnOn(const ShieldProfile& profile) {
    if (!profile.showGhostNotesOnStart || c.m_ghostNotes->isVisible()) return;
    c.showNotes();
    m_openedByShield = true;
}

void ShieldCoordinator::NotesPart::turnOff() {
    if (!m_openedByShield) return;
    c.m_ghostNotes->hideImmediately();
    m_openedByShield = false;
}

// profileChanged: showGhostNotesOnStart matters only at the next shield start, by design.

void ShieldCoordinator::NotesPart::settingsChanged(const AppSettings& old, const AppSettings& now) {
    GhostNotesController& notes = *c.m_ghostNotes;
    if (old.notes != now.notes) notes.setNotes(noteList(now));
    // What the panel changes itself (its place, size, font steps) comes back through its
    // callbacks first, so only a value the panel does not show yet goes to it.
    const GhostNotesAppearance shown = notes.appearance();
    const GhostNotesAppearance& wanted = now.notesAppearance;
    if (shown.opacity != wanted.opacity) notes.setOpacity(wanted.opacity);
    if (shown.fontSize != wanted.fontSize) notes.adjustFontSize(wanted.fontSize - shown.fontSize);
    if (shown.isClickThrough != wanted.isClickThrough) notes.setClickThrough(wanted.isClickThrough);
    if (shown.snapToNotch != wanted.snapToNotch) {
        GhostNotesAppearance a = notes.appearance();
        a.snapToNotch = wanted.snapToNotch;
        notes.setAppearance(a);
        if (wanted.snapToNotch) notes.snapToNotch();
    }
}

// ---------------------------------------------------------------------------------------------
// 7. Presenter tools

void ShieldCoordinator::PresenterPart::turnOn(const ShieldProfile& profile) {
    m_startedByShield = {};
    PresenterToolkitController& presenter = *c.m_presenter;
    if (profile.enableClickRipple && !presenter.isRippleOn()) {
        presenter.setRipple(true);
        m_startedByShield.ripple = true;
    }
    if (profile.enableKeystrokeHUD && !presenter.isKeystrokeHUDOn()) {
        if (presenter.setKeystrokeHUD(true)) m_startedByShield.hud = true;
        else c.setNotice(keystrokeNotice());
    }
}

void ShieldCoordinator::PresenterPart::turnOff() {
    PresenterToolkitController& presenter = *c.m_presenter;
    if (m_startedByShield.ripple) presenter.setRipple(false);
    if (m_startedByShield.hud) presenter.setKeystrokeHUD(false);
    presenter.setSpotlight(false);  // always: a spotlight left on would dim the shared screen
    m_startedByShield = {};
}

void ShieldCoordinator::PresenterPart::profileChanged(const ShieldProfile& o, const ShieldProfile& n) {
    // A tool switched on here counts as the shield's, so it ends when the shield goes off.
    if (o.enableClickRipple != n.enableClickRipple) {
        c.m_presenter->setRipple(n.enableClickRipple);
        m_startedByShield.ripple = n.enableClickRipple;
    }
    if (o.enableKeystrokeHUD != n.enableKeystrokeHUD) {
        c.setKeystrokeHUD(n.enableKeystrokeHUD);
        m_startedByShield.hud = c.m_presenter->isKeystrokeHUDOn();
    }
}

void ShieldCoordinator::PresenterPart::settingsChanged(const AppSettings&, const AppSettings& now) {
    // The radius the spotlight changes itself comes back through its callback first.
    if (!(c.m_presenter->config() == now.spotlight)) c.m_presenter->setConfig(now.spotlight);
}

}  // namespace qv
