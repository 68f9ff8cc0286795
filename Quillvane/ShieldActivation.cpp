// Turning the shield on and off, the Do Not Disturb steps, profile changes while it is on, and
// the keystroke-display switch.

#include "Quillvane/ShieldCoordinator.h"

#include "QuillvaneModels/L10n.h"

#include <QTimer>

namespace qv {

namespace {

QString keystrokeNotice() {
    return L(QStringLiteral("The keystroke display cannot read the keyboard in this session."));
}

}  // namespace

void ShieldCoordinator::activateShield() {
    if (m_isShieldActive) return;
    assign(m_isShieldActive, true, &ShieldCoordinator::isShieldActiveChanged);
    const ShieldProfile profile = m_settings.activeProfile();
    // The curtain first: its windows are asked for before anything else the shield shows, so its
    // first frame is not queued behind the flash's. When applications are hidden, it comes
    // without its fade-in: they go as soon as the curtain is seen on the screen, and a curtain
    // only just fading in would still show the desktop where they were.
    if (profile.curtainEnabled)
        m_curtain->activate(profile.curtainStyle, true, m_settings.curtainBlocksDesktopClicks,
                            !(profile.hideApps && !profile.hiddenAppBundleIDs.isEmpty()));
    if (m_settings.edgeFlashEnabled) m_edgeFlash->flash(false);
    if (m_settings.shieldSoundEnabled && m_playShieldSound) m_playShieldSound();
    if (profile.hideApps) hideAppsOnceCurtainShows(profile.hiddenAppBundleIDs);
    // The permissions ask other processes (the accessibility bus, logind): only once the curtain
    // is asked for and the hiding is under way (or done), so a slow answer never delays the cover.
    refreshPermissions();
    if (profile.triggerFocusShortcut) activateFocus();
    if (profile.notificationCornerBlockerEnabled) {
        m_cornerBlocker->setOptionPeekEnabled(m_settings.optionPeekEnabled);
        m_cornerBlocker->show();
    }
    applyAutoRedactionMode(profile.autoRedactionMode);
    if (profile.showGhostNotesOnStart && !m_ghostNotes->isVisible()) {
        showNotes();
        m_notesOpenedByShield = true;
    }
    m_presenterStartedByShield = {};
    if (profile.enableClickRipple && !m_presenter->isRippleOn()) {
        m_presenter->setRipple(true);
        m_presenterStartedByShield.ripple = true;
    }
    if (profile.enableKeystrokeHUD && !m_presenter->isKeystrokeHUDOn()) {
        if (m_presenter->setKeystrokeHUD(true)) m_presenterStartedByShield.hud = true;
        else setNotice(keystrokeNotice());
    }
    updateContextualHotkeys();
    refreshStatusPill();
    if (onShieldStateChanged) onShieldStateChanged(true);
    // Everything above took a while: the window manager may have mapped the curtain meanwhile.
    // Looking now hides the applications before the event loop paints what was just shown.
    if (m_pendingHide) m_curtain->checkOnScreen();
}

void ShieldCoordinator::hideAppsOnceCurtainShows(const QStringList& bundleIDs) {
    cancelPendingHide();
    // The applications go only once the curtain is seen on the screen: gone earlier, they would
    // leave the bare desktop showing until it is. Without a curtain there is nothing to wait for.
    if (!m_curtain->isActive() || m_curtain->isOnScreen()) {
        m_appVelk->hide(bundleIDs);
        return;
    }
    m_pendingHide = bundleIDs;
    m_hidingWait->start(kHidingWaitsForCurtainSeconds, false);
}

void ShieldCoordinator::hidePendingApps() {
    if (!m_pendingHide) return;
    const QStringList bundleIDs = *m_pendingHide;
    cancelPendingHide();
    m_appVelk->hide(bundleIDs);  // (records them in the ledger first)
}

void ShieldCoordinator::cancelPendingHide() {
    m_pendingHide.reset();
    m_hidingWait->stop();
}

void ShieldCoordinator::restoreHiddenApps() {
    cancelPendingHide();
    m_appVelk->restore();
}

void ShieldCoordinator::activateFocus() {
    std::weak_ptr<bool> alive = m_alive;
    m_focusBridge->installation([this, alive](ShortcutsFocusBridge::Installation installation) {
        if (alive.expired()) return;
        setFocusInstallation(installation);
        if (installation.kind != ShortcutsFocusBridge::Installation::Kind::installed || !m_isShieldActive) return;
        // Recorded before the script runs: a run that ends while Do Not Disturb is on leaves the
        // record, and the next launch turns it off.
        ++m_focusOnRuns;
        setFocusRecord(true);
        m_focusBridge->turnOn([this, alive](bool ok) {
            if (alive.expired()) return;
            --m_focusOnRuns;
            if (!ok) {
                if (m_focusOnRuns == 0 && !m_focusTurnedOnByUs) setFocusRecord(false);
                // Said where the user looks: the script failed, so notifications still show.
                if (m_isShieldActive)
                    setNotice(LF(QStringLiteral("Do Not Disturb could not be turned on: the script “%@” did not run. See "
                                                "Settings › Do Not Disturb."),
                                 ShortcutsFocusBridge::onShortcutName));
                return;
            }
            if (m_isShieldActive) {
                assign(m_focusTurnedOnByUs, true, &ShieldCoordinator::focusTurnedOnByUsChanged);
            } else if (m_settings.turnOffFocusOnExit) {
                // The shield went off while the script ran: undo it at once.
                deactivateFocus();
            } else if (m_focusOnRuns == 0 && !m_focusTurnedOnByUs) {
                setFocusRecord(false);  // left on, as the settings ask: nothing for a later run to undo
            }
        });
    });
}

void ShieldCoordinator::deactivateFocus() {
    std::weak_ptr<bool> alive = m_alive;
    m_focusBridge->turnOff([this, alive](bool) {
        if (!alive.expired() && m_focusOnRuns == 0 && !m_focusTurnedOnByUs) setFocusRecord(false);
    });
}

void ShieldCoordinator::deactivateShield() {
    if (!m_isShieldActive) return;
    assign(m_isShieldActive, false, &ShieldCoordinator::isShieldActiveChanged);
    if (m_settings.edgeFlashEnabled) m_edgeFlash->flash(true);
    stopAutoRedaction();
    m_curtain->deactivate(true);
    restoreHiddenApps();
    m_cornerBlocker->hide();
    if (m_focusTurnedOnByUs) {
        assign(m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
        if (m_settings.turnOffFocusOnExit) deactivateFocus();
        else if (m_focusOnRuns == 0) setFocusRecord(false);  // left on, as the settings ask
    }
    if (m_notesOpenedByShield) {
        m_ghostNotes->hideImmediately();
        m_notesOpenedByShield = false;
    }
    if (m_presenterStartedByShield.ripple) m_presenter->setRipple(false);
    if (m_presenterStartedByShield.hud) m_presenter->setKeystrokeHUD(false);
    m_presenter->setSpotlight(false);
    m_presenterStartedByShield = {};
    assign(m_isCurtainPeeking, false, &ShieldCoordinator::isCurtainPeekingChanged);
    if (QWidget* pill = m_statusPill->window()) pill->hide();
    updateContextualHotkeys();
    if (onShieldStateChanged) onShieldStateChanged(false);
}

void ShieldCoordinator::stopAutoRedaction() {
    ++m_autoRedactionStops;
    m_autoRedaction->stop();
}

void ShieldCoordinator::applyAutoRedactionMode(AutoRedactionMode mode) {
    if (mode == AutoRedactionMode::off) return;
    if (!m_permissions.screenRecording) {
        setNotice(L(QStringLiteral("Auto-redaction cannot run: screen capture is not available in this session.")));
        return;
    }
    // The settings never hold the values the user chose to ignore until quit: keep the
    // controller's own list.
    SensitiveDetectionConfig config = m_settings.detection;
    config.ignoredFingerprints = m_autoRedaction->config().ignoredFingerprints;
    m_autoRedaction->start(mode, config, m_settings.autoMaskStyle);
}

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

void ShieldCoordinator::applyProfileChange(const ShieldProfile& o, const ShieldProfile& n) {
    if (o.curtainEnabled != n.curtainEnabled || !(o.curtainStyle == n.curtainStyle)) {
        if (n.curtainEnabled) {
            if (m_curtain->isActive()) m_curtain->update(n.curtainStyle);
            else m_curtain->activate(n.curtainStyle, true, m_settings.curtainBlocksDesktopClicks, true);
        } else {
            m_curtain->deactivate(true);
        }
    }
    if (o.hideApps != n.hideApps || o.hiddenAppBundleIDs != n.hiddenAppBundleIDs) {
        if (n.hideApps) hideAppsOnceCurtainShows(n.hiddenAppBundleIDs);
        else restoreHiddenApps();
    }
    // The curtain went away while hiding waited for it: nothing more to wait for.
    if (m_pendingHide && !m_curtain->isActive()) hidePendingApps();
    if (o.notificationCornerBlockerEnabled != n.notificationCornerBlockerEnabled) {
        if (n.notificationCornerBlockerEnabled) m_cornerBlocker->show();
        else m_cornerBlocker->hide();
    }
    if (o.triggerFocusShortcut != n.triggerFocusShortcut) {
        if (n.triggerFocusShortcut) {
            activateFocus();
        } else if (m_focusTurnedOnByUs) {
            assign(m_focusTurnedOnByUs, false, &ShieldCoordinator::focusTurnedOnByUsChanged);
            deactivateFocus();
        }
    }
    if (o.autoRedactionMode != n.autoRedactionMode) {
        stopAutoRedaction();
        applyAutoRedactionMode(n.autoRedactionMode);
    }
    if (o.enableClickRipple != n.enableClickRipple) {
        m_presenter->setRipple(n.enableClickRipple);
        m_presenterStartedByShield.ripple = n.enableClickRipple;
    }
    if (o.enableKeystrokeHUD != n.enableKeystrokeHUD) {
        setKeystrokeHUD(n.enableKeystrokeHUD);
        m_presenterStartedByShield.hud = m_presenter->isKeystrokeHUDOn();
    }
    refreshStatusPill();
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
