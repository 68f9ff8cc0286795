#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/ShieldParts.h"

#include "QuillvaneModels/Logging.h"

#include "Platform/UserShortcuts.h"
#include "PrivacyMaskEngine/MaskSelectionOverlay.h"
#include "QuillvaneModels/ColorHex.h"
#include "QuillvaneModels/L10n.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace qv {

namespace {

PresenterPlatform presenterPlatform(const platform::PlatformServices& s, platform::KeyTap* keyTap,
                                    platform::Accessibility* accessibility) {
    PresenterPlatform p;
    p.screens = s.screens.get();
    p.panels = s.panels.get();
    p.timers = s.timers.get();
    p.pointer = s.pointer.get();
    p.keyTap = keyTap;
    p.accessibility = accessibility;
    p.windows = s.windows.get();
    return p;
}

const QString kLedgerKey = QStringLiteral("Quillvane.hiddenAppsLedger");


}  // namespace

std::function<void()> ShieldCoordinator::guarded(std::function<void()> f) {
    std::weak_ptr<bool> alive = m_alive;
    return [alive, f = std::move(f)] {
        if (!alive.expired()) f();
    };
}

// ---------------------------------------------------------------------------------------------
// Construction, start and engine wiring

ShieldCoordinator::ShieldCoordinator(Dependencies d, QObject* parent)
    : QObject(parent),
      m_services(d.services),
      m_loginItem(d.loginItem),
      m_permissionCenter(d.permissionCenter),
      m_playShieldSound(std::move(d.playShieldSound)),
      m_ownApplicationID(d.ownApplicationID) {
    // Answers about the grants that arrive later.
    if (m_permissionCenter)
        m_permissionCenter->setOnChange([self = QPointer<ShieldCoordinator>(this)] {
            if (self) self->refreshPermissions();
        });
    // What was confirmed in an earlier run.
    if (m_permissionCenter)
        if (const std::optional<Date> stored = m_permissionCenter->storedConfirmationDate())
            m_screenCaptureConfirmation = ScreenCaptureConfirmation::confirmed(*stored);

    // Engines: each constructor only fills fields; windows and observers come on first use.
    m_curtain = std::make_unique<StageCurtainController>(m_services);
    m_appVelk = std::make_unique<AppVelkManager>(AppHideLedger(m_services.userDefaults, kLedgerKey),
                                                 m_services.applications, m_services.timers);
    // The user's Do Not Disturb scripts: the platform's, else those of the settings folder given.
    std::shared_ptr<platform::UserShortcuts> shortcuts = d.shortcuts ? d.shortcuts : m_services.shortcuts;
    if (!shortcuts && !d.settingsDirectory.isEmpty())
        shortcuts = std::make_shared<platform::ScriptShortcuts>(d.settingsDirectory + QStringLiteral("/shortcuts"));
    if (!shortcuts && m_services.environment)
        shortcuts = std::make_shared<platform::ScriptShortcuts>(platform::ScriptShortcuts::folderFor(*m_services.environment));
    m_focusBridge = std::make_unique<ShortcutsFocusBridge>(shortcuts);
    m_cornerBlocker = std::make_unique<NotificationCornerBlocker>(m_services);
    m_maskManager = std::make_unique<MaskOverlayManager>(m_services);
    m_presenter = std::make_unique<PresenterToolkitController>(presenterPlatform(m_services, d.keyTap ? d.keyTap : m_services.keyTap.get(),
                                                                             d.accessibility ? d.accessibility : m_services.accessibility.get()));

    // Hot keys, store, flash and pill.
    m_hotkeys = std::make_unique<GlobalHotkeyCenter>(d.hotKeys);
    const QString directory = !d.settingsDirectory.isEmpty() ? d.settingsDirectory
                              : m_services.environment      ? m_services.environment->settingsDirectory()
                                                            : QString();
    m_store = std::make_unique<SettingsStore>(directory);
    m_edgeFlash = std::make_unique<ShieldEdgeFlash>(m_services.panels.get(), m_services.screens.get(),
                                                    m_services.timers.get());
    m_statusPill = std::make_unique<ShieldStatusPill>(m_services.panels.get(), m_services.screens.get());
    m_saveTimer = m_services.timers->create(guarded([this] { writePendingSave(); }));
    m_saveDeadline = m_services.timers->create(guarded([this] { writePendingSave(); }));

    // The settings, assigned directly (construction schedules no save), and their language.
    m_settings = m_store->load();
    m_settings.normalize();
    CoreL10n::setLanguageOverride(m_settings.languageOverride);

    // Auto-redaction on the mask manager.
    m_autoRedaction = std::make_unique<AutoRedactionController>(*m_maskManager, m_services, std::move(d.scanner));

    // The notes panel with the active note (or a fresh starter note).
    const GhostNoteDocument note = m_settings.activeNote().value_or(GhostNoteDocument::starter());
    m_ghostNotes = std::make_unique<GhostNotesController>(note, m_settings.notesAppearance, m_services);
    // The notes' default place starts below the status pill, so neither hides the other.
    m_ghostNotes->setTopReserve(ShieldStatusPill::topMargin + ShieldStatusPill::height);

    // The parts of the shield over those engines, in the order turning on walks them.
    auto hiding = std::make_unique<HidingPart>(*this);
    auto doNotDisturb = std::make_unique<DoNotDisturbPart>(*this);
    auto autoRedaction = std::make_unique<AutoRedactionPart>(*this);
    auto notes = std::make_unique<NotesPart>(*this);
    m_hiding = hiding.get();
    m_doNotDisturb = doNotDisturb.get();
    m_autoRedactionPart = autoRedaction.get();
    m_notes = notes.get();
    m_parts.push_back(std::make_unique<CurtainPart>(*this));
    m_parts.push_back(std::move(hiding));
    m_parts.push_back(std::make_unique<CornerPart>(*this));
    m_parts.push_back(std::move(doNotDisturb));
    m_parts.push_back(std::move(autoRedaction));
    m_parts.push_back(std::move(notes));
    m_parts.push_back(std::make_unique<PresenterPart>(*this));

    m_leftoverHiddenApps = m_appVelk->leftoverFromPreviousRun();
    wireEngines();
    refreshPermissions();
}

ShieldCoordinator::~ShieldCoordinator() {
    m_alive.reset();
    // The parts drive the engines; the notes and auto-redaction hold references into the
    // engines built before them.
    m_parts.clear();
    m_ghostNotes.reset();
    m_autoRedaction.reset();
}

void ShieldCoordinator::wireEngines() {
    m_maskManager->onMasksChanged = guarded([this] { masksDidChange(); });
    std::weak_ptr<bool> alive = m_alive;
    m_maskManager->onIgnoreFingerprints = [this, alive](const QStringList& fingerprints) {
        if (!alive.expired()) m_autoRedaction->ignore(fingerprints);
    };
    m_autoRedaction->onStateChange = guarded([this] { autoRedactionStateDidChange(); });
    m_presenter->setConfig(m_settings.spotlight);
    m_presenter->onStateChange = guarded([this] { presenterStateDidChange(); });
    m_signalled.canDimSpotlight = m_presenter->canDim();
    m_ghostNotes->setNotes(QList<GhostNoteDocument>(m_settings.notes.begin(), m_settings.notes.end()));
    m_ghostNotes->onDocumentChanged = [this, alive](const GhostNoteDocument& document) {
        if (!alive.expired()) noteDocumentDidChange(document);
    };
    m_ghostNotes->onAppearanceChanged = [this, alive](const GhostNotesAppearance& appearance) {
        if (!alive.expired()) notesAppearanceDidChange(appearance);
    };
    m_ghostNotes->onSelectNote = [this, alive](const QUuid& id) {
        if (!alive.expired()) selectNote(id);
    };
    m_ghostNotes->onNewNote = guarded([this] { newNote(); });
    m_ghostNotes->onVisibilityChanged = [this, alive](bool visible) {
        if (!alive.expired()) notesVisibilityDidChange(visible);
    };
    m_cornerBlocker->setOptionPeekEnabled(m_settings.optionPeekEnabled);
    // The ledger is how a crash's hidden apps are found again: a write that fails is said.
    connect(m_appVelk.get(), &AppVelkManager::ledgerWriteFailed, this, [this] {
        setNotice(L(QStringLiteral(
            "Quillvane could not save which apps it hid: the settings folder cannot be written. They still come back when the shield turns off.")));
    });
}

void ShieldCoordinator::start() {
    m_hotkeys->installHandler();
    for (GlobalHotkeyCenter::Action a : {GlobalHotkeyCenter::Action::toggleShield, GlobalHotkeyCenter::Action::drawMask,
                                         GlobalHotkeyCenter::Action::toggleNotes, GlobalHotkeyCenter::Action::spotlight})
        m_hotkeys->registerAction(a);
    std::weak_ptr<bool> alive = m_alive;
    m_hotkeys->onPress = [this, alive](GlobalHotkeyCenter::Action a) {
        if (!alive.expired()) handleHotkey(a, true);
    };
    m_hotkeys->onRelease = [this, alive](GlobalHotkeyCenter::Action a) {
        if (!alive.expired()) hotkeyReleased(a);
    };
    updateContextualHotkeys();
    refreshFocusInstallation();
    // The models take seconds to load: loaded before the first scan is due, not at it.
    if (m_settings.activeProfile().autoRedactionMode != AutoRedactionMode::off) m_autoRedaction->prepareRecognition();
    turnOffLeftoverFocus();
}

void ShieldCoordinator::setFocusRecord(bool on) {
    const std::shared_ptr<platform::UserDefaults>& store = m_services.userDefaults;
    if (!store) return;
    if (on) store->setValue(kFocusRecordKey, true);
    else if (store->value(kFocusRecordKey).isValid()) store->remove(kFocusRecordKey);
}

void ShieldCoordinator::turnOffLeftoverFocus() {
    if (!m_services.userDefaults || !m_services.userDefaults->value(kFocusRecordKey).isValid()) return;
    if (!m_settings.turnOffFocusOnExit) {
        qCInfo(lcFocus, "an earlier run left Do Not Disturb on; left on, as the settings ask");
        setFocusRecord(false);
        return;
    }
    qCInfo(lcFocus, "an earlier run left Do Not Disturb on; running the off shortcut");
    std::weak_ptr<bool> alive = m_alive;
    m_focusBridge->turnOff([this, alive](bool ok) {
        if (ok) qCInfo(lcFocus, "Do Not Disturb left on by an earlier run is off");
        else qCWarning(lcFocus, "Do Not Disturb left on by an earlier run could not be turned off");
        // Only if the shield has not turned it on again meanwhile.
        if (!alive.expired() && m_focusOnRuns == 0 && !m_focusTurnedOnByUs) setFocusRecord(false);
    });
}

void ShieldCoordinator::refreshFocusInstallation() {
    std::weak_ptr<bool> alive = m_alive;
    m_focusBridge->installation([this, alive](ShortcutsFocusBridge::Installation installation) {
        if (!alive.expired()) setFocusInstallation(installation);
    });
}

// ---------------------------------------------------------------------------------------------
// Observable setters and engine callbacks

void ShieldCoordinator::setNotice(const std::optional<QString>& notice) {
    assign(m_notice, notice, &ShieldCoordinator::noticeChanged);
}

void ShieldCoordinator::setFocusInstallation(const std::optional<ShortcutsFocusBridge::Installation>& installation) {
    assign(m_focusInstallation, installation, &ShieldCoordinator::focusInstallationChanged);
}

void ShieldCoordinator::setPermissions(const PermissionSnapshot& permissions) {
    assign(m_permissions, permissions, &ShieldCoordinator::permissionsChanged);
}

void ShieldCoordinator::clearLeftoverHiddenApps() {
    assign(m_leftoverHiddenApps, QStringList(), &ShieldCoordinator::leftoverHiddenAppsChanged);
}

void ShieldCoordinator::masksDidChange() {
    assign(m_signalled.manualMaskCount, manualMaskCount(), &ShieldCoordinator::manualMaskCountChanged);
    assign(m_signalled.autoMaskCount, autoMaskCount(), &ShieldCoordinator::autoMaskCountChanged);
    assign(m_signalled.masksPaused, masksPaused(), &ShieldCoordinator::masksPausedChanged);
    updateContextualHotkeys();
    refreshStatusPill();
}

void ShieldCoordinator::autoRedactionStateDidChange() {
    assign(m_signalled.isScanning, isScanning(), &ShieldCoordinator::isScanningChanged);
    masksDidChange();
}

void ShieldCoordinator::presenterStateDidChange() {
    assign(m_signalled.isSpotlightOn, isSpotlightOn(), &ShieldCoordinator::isSpotlightOnChanged);
    assign(m_signalled.canDimSpotlight, canDimSpotlight(), &ShieldCoordinator::canDimSpotlightChanged);
    assign(m_signalled.isRippleOn, isRippleOn(), &ShieldCoordinator::isRippleOnChanged);
    assign(m_signalled.isKeystrokeHUDOn, isKeystrokeHUDOn(), &ShieldCoordinator::isKeystrokeHUDOnChanged);
    const double radius = m_presenter->config().radius;
    if (radius != m_settings.spotlight.radius) mutateSettings([radius](AppSettings& s) { s.spotlight.radius = radius; });
}

void ShieldCoordinator::noteDocumentDidChange(const GhostNoteDocument& document) {
    auto it = std::find_if(m_settings.notes.begin(), m_settings.notes.end(),
                           [&](const GhostNoteDocument& n) { return n.id == document.id; });
    if (it == m_settings.notes.end()) return;  // deleted meanwhile
    const auto index = it - m_settings.notes.begin();
    mutateSettings([&](AppSettings& s) { s.notes[index] = document; });  // the notes part shows the new list
}

void ShieldCoordinator::notesAppearanceDidChange(const GhostNotesAppearance& appearance) {
    mutateSettings([&](AppSettings& s) { s.notesAppearance = appearance; });
}

void ShieldCoordinator::notesVisibilityDidChange(bool visible) {
    assign(m_signalled.isNotesVisible, visible, &ShieldCoordinator::isNotesVisibleChanged);
    refreshStatusPill();
}

// ---------------------------------------------------------------------------------------------
// Status pill, contextual hot keys, permissions

QString ShieldCoordinator::statusPillText() const {
    if (!m_isShieldActive || !m_settings.showStatusPill) return {};
    QStringList parts{m_settings.activeProfile().displayName()};
    const int count = m_maskManager->manualCount() + m_maskManager->autoCount();
    if (count >= 1) parts << (masksPaused() ? L(QStringLiteral("masks paused")) : LF(QStringLiteral("%d masks"), count));
    if (isNotesVisible()) parts << L(QStringLiteral("Notes"));
    return parts.join(QStringLiteral(" · "));
}

void ShieldCoordinator::refreshStatusPill() {
    if (!m_isShieldActive || !m_settings.showStatusPill) {
        if (QWidget* w = m_statusPill->window()) w->hide();
        return;
    }
    m_statusPill->show(statusPillText(), guarded([this] { statusPillClicked(); }));
}

void ShieldCoordinator::statusPillClicked() {
    if (onShowPopover) onShowPopover();
}

void ShieldCoordinator::updateContextualHotkeys() {
    using A = GlobalHotkeyCenter::Action;
    const bool anyMask = m_maskManager->manualCount() + m_maskManager->autoCount() >= 1;
    if (m_isShieldActive || anyMask) m_hotkeys->registerAction(A::pauseMasks);
    else m_hotkeys->unregisterAction(A::pauseMasks);
    if (m_isShieldActive) m_hotkeys->registerAction(A::scanNow);
    else m_hotkeys->unregisterAction(A::scanNow);
}

void ShieldCoordinator::refreshPermissions() {
    if (m_permissionCenter) setPermissions(m_permissionCenter->snapshot());
}

// ---------------------------------------------------------------------------------------------
// Settings flow

void ShieldCoordinator::setSettings(const AppSettings& settings) {
    if (settings == m_settings) return;
    const AppSettings old = std::exchange(m_settings, settings);
    emit settingsChanged();
    settingsDidSet(old);
}

void ShieldCoordinator::mutateSettings(const std::function<void(AppSettings&)>& change) {
    const AppSettings old = m_settings;
    change(m_settings);
    emit settingsChanged();
    settingsDidSet(old);
}

void ShieldCoordinator::settingsDidSet(const AppSettings& old) {
    if (!(old == m_settings)) scheduleSave();
    // Each part hands what changed to its engine: the views change settings only.
    for (const std::unique_ptr<Part>& part : m_parts) part->settingsChanged(old, m_settings);
    if (old.showStatusPill != m_settings.showStatusPill) refreshStatusPill();
    if (old.languageOverride != m_settings.languageOverride) {
        const QString before = CoreL10n::currentLanguage();
        CoreL10n::setLanguageOverride(m_settings.languageOverride);
        if (CoreL10n::currentLanguage() != before) {
            // Every view of ours looks its texts up again (Qt hands the event to each widget),
            // and the pill shows the profile's name in the new language.
            if (QCoreApplication* app = QCoreApplication::instance())
                QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
            refreshStatusPill();
        }
    }
}

void ShieldCoordinator::scheduleSave() {
    // Restarting replaces the pending save: a burst of changes is written once, 0.5 s after
    // the last, as the settings are then. While changes keep coming (steady typing in a note),
    // they are written at least every 2 s all the same, so a crash never costs more than that.
    m_saveTimer->start(saveDelay, false);
    if (!m_saveDeadline->isActive()) m_saveDeadline->start(longestUnsavedTime, false);
}

void ShieldCoordinator::writePendingSave() {
    m_saveTimer->stop();
    m_saveDeadline->stop();
    m_store->save(m_settings);
}

bool ShieldCoordinator::isSavePending() const { return m_saveTimer->isActive(); }

bool ShieldCoordinator::saveNow() { return m_store->save(m_settings); }

void ShieldCoordinator::setActiveProfile(const QUuid& id) {
    if (id == m_settings.activeProfileID) return;
    if (std::none_of(m_settings.profiles.begin(), m_settings.profiles.end(),
                     [&](const ShieldProfile& p) { return p.id == id; }))
        return;
    const ShieldProfile old = m_settings.activeProfile();
    mutateSettings([&](AppSettings& s) { s.activeProfileID = id; });
    if (m_isShieldActive) applyProfileChange(old, m_settings.activeProfile());
}

void ShieldCoordinator::updateActiveProfile(const std::function<void(ShieldProfile&)>& mutate) {
    const ShieldProfile old = m_settings.activeProfile();
    mutateSettings([&](AppSettings& s) { s.updateActiveProfile(mutate); });
    if (m_isShieldActive) applyProfileChange(old, m_settings.activeProfile());
}

void ShieldCoordinator::updateProfile(const QUuid& id, const std::function<void(ShieldProfile&)>& mutate) {
    if (id == m_settings.activeProfileID) {
        updateActiveProfile(mutate);
        return;
    }
    auto it = std::find_if(m_settings.profiles.begin(), m_settings.profiles.end(),
                           [&](const ShieldProfile& p) { return p.id == id; });
    if (it == m_settings.profiles.end()) return;
    const auto index = it - m_settings.profiles.begin();
    mutateSettings([&](AppSettings& s) { mutate(s.profiles[index]); });
}

void ShieldCoordinator::resetProfileToBuiltIn(const QUuid& id) {
    auto it = std::find_if(m_settings.profiles.begin(), m_settings.profiles.end(),
                           [&](const ShieldProfile& p) { return p.id == id; });
    if (it == m_settings.profiles.end() || !it->builtIn) return;
    const BuiltInProfile kind = *it->builtIn;
    updateProfile(id, [kind](ShieldProfile& p) { p = BuiltInProfiles::defaultProfile(kind); });
}

void ShieldCoordinator::setAutoRedactionMode(AutoRedactionMode mode) {
    updateActiveProfile([mode](ShieldProfile& p) { p.autoRedactionMode = mode; });
}

void ShieldCoordinator::applyDetectionSettings() {
    // The values the user chose to ignore during this run stay ignored.
    SensitiveDetectionConfig config = m_autoRedaction->config();
    config.enabledCategories = m_settings.detection.enabledCategories;
    config.customKeywords = m_settings.detection.customKeywords;
    config.minimumEntropyThreshold = m_settings.detection.minimumEntropyThreshold;
    m_autoRedaction->setConfig(config);
    m_autoRedaction->updateStyle(m_settings.autoMaskStyle);
}

std::function<void(ShieldProfile&)> ShieldCoordinator::curtainKindEdit(CurtainStyleKind kind) {
    return [kind](ShieldProfile& p) {
        if (p.curtainStyle.kind() == kind) return;  // a colour or preset stays as it was
        switch (kind) {
        case CurtainStyleKind::syncedWallpaper: p.curtainStyle = CurtainStyle::syncedWallpaper(); break;
        case CurtainStyleKind::frostedWallpaper: p.curtainStyle = CurtainStyle::frostedWallpaper(); break;
        case CurtainStyleKind::studioGradient:
            p.curtainStyle = CurtainStyle::studioGradient(StudioBackdrops::rawValue(StudioBackdrop::deepSpace));
            break;
        case CurtainStyleKind::solidColor: p.curtainStyle = CurtainStyle::solidColor(QStringLiteral("#1C1F26")); break;
        }
    };
}

std::function<void(ShieldProfile&)> ShieldCoordinator::backdropPresetEdit(StudioBackdrop preset) {
    return [preset](ShieldProfile& p) { p.curtainStyle = CurtainStyle::studioGradient(StudioBackdrops::rawValue(preset)); };
}

std::function<void(ShieldProfile&)> ShieldCoordinator::solidColorEdit(double red, double green, double blue) {
    const QString hex = ColorHex::hex(red, green, blue);
    return [hex](ShieldProfile& p) { p.curtainStyle = CurtainStyle::solidColor(hex); };
}

std::function<void(ShieldProfile&)> ShieldCoordinator::hiddenApplicationEdit(const QString& id, bool on) {
    return [id, on](ShieldProfile& p) {
        if (on) {
            if (!p.hiddenAppBundleIDs.contains(id)) p.hiddenAppBundleIDs.append(id);
        } else {
            p.hiddenAppBundleIDs.removeAll(id);
        }
    };
}

std::function<void(ShieldProfile&)> ShieldCoordinator::addApplicationsEdit(const QStringList& ids) const {
    const QString own = m_ownApplicationID;
    return [ids, own](ShieldProfile& p) {
        for (const QString& id : ids)
            if (id != own && !p.hiddenAppBundleIDs.contains(id)) p.hiddenAppBundleIDs.append(id);
    };
}

}  // namespace qv
