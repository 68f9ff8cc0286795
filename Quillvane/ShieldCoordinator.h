#pragma once

// The application's central model: it owns the one settings value every view edits, the
// settings store, the hot-key centre, the edge flash and status pill, and one instance of every
// engine, and turns the shield on and off. Views observe its state through the change signals
// (each emitted only when the value really differs) and change settings only through it.
//
// Main thread only. Work that waits (the Do Not Disturb scripts, a scan, the debounced save, a
// delay) finishes through callbacks queued on the main thread; each re-reads the state it needs.

#include "Quillvane/GlobalHotkeyCenter.h"
#include "Quillvane/PermissionCenter.h"
#include "Quillvane/SettingsNavigation.h"
#include "Quillvane/ShieldOverlays.h"

#include "GhostNotesEngine/GhostNotesController.h"
#include "Platform/HotKeys.h"
#include "Platform/LoginItem.h"
#include "Platform/PlatformServices.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "QuillvaneModels/AppSettings.h"
#include "QuillvaneModels/SettingsStore.h"
#include "SpotlightEngine/PresenterToolkitController.h"
#include "StageCurtainEngine/AppVelkManager.h"
#include "StageCurtainEngine/NotificationCornerBlocker.h"
#include "StageCurtainEngine/ShortcutsFocusBridge.h"
#include "StageCurtainEngine/StageCurtainController.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ShieldCoordinator : public QObject {
    Q_OBJECT
public:
    // Everything the coordinator reaches outside itself. The platform bundle is shared with the
    // engines; the rest may be left empty in tests (a missing piece reads as unavailable).
    struct Dependencies {
        platform::PlatformServices services;
        platform::HotKeys* hotKeys = nullptr;
        std::shared_ptr<platform::UserShortcuts> shortcuts;
        platform::KeyTap* keyTap = nullptr;
        platform::Accessibility* accessibility = nullptr;
        platform::LoginItem* loginItem = nullptr;
        PermissionCenter* permissionCenter = nullptr;
        std::function<void()> playShieldSound;  // "Tink"; silent when empty
        // The scanner of auto-redaction; the real one over the platform's capture when empty.
        std::unique_ptr<ScreenCaptureScanner> scanner;
        // The settings folder; the platform's settings folder when empty.
        QString settingsDirectory;
        // This application's own identifier: never added to the applications to hide.
        QString ownApplicationID = QStringLiteral("app.quillvane.Quillvane");
    };

    explicit ShieldCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~ShieldCoordinator() override;

    // --- observable state ---
    const AppSettings& settings() const { return m_settings; }
    bool isShieldActive() const { return m_isShieldActive; }
    const PermissionSnapshot& permissions() const { return m_permissions; }
    const ScreenCaptureConfirmation& screenCaptureConfirmation() const { return m_screenCaptureConfirmation; }
    const std::optional<ShortcutsFocusBridge::Installation>& focusInstallation() const { return m_focusInstallation; }
    bool focusTurnedOnByUs() const { return m_focusTurnedOnByUs; }
    const QStringList& leftoverHiddenApps() const { return m_leftoverHiddenApps; }
    // The masks', the scanner's, the presenter tools' and the notes panel's state is their
    // engines' own: read from them here, and signalled when an engine reports a change.
    int manualMaskCount() const { return m_maskManager->manualCount(); }
    int autoMaskCount() const { return m_maskManager->autoCount(); }
    bool masksPaused() const { return m_maskManager->isPaused(); }
    bool isScanning() const { return m_autoRedaction->isScanning(); }
    std::optional<ScreenCaptureError> lastScanError() const { return m_autoRedaction->lastError(); }
    int lastScanHitCount() const { return m_autoRedaction->lastScanHitCount(); }
    bool isSpotlightOn() const { return m_presenter->isSpotlightOn(); }
    // Whether the spotlight can dim the screen here (a compositing manager runs).
    bool canDimSpotlight() const { return m_presenter->canDim(); }
    bool isRippleOn() const { return m_presenter->isRippleOn(); }
    bool isKeystrokeHUDOn() const { return m_presenter->isKeystrokeHUDOn(); }
    bool isNotesVisible() const { return m_ghostNotes->isVisible(); }
    bool isCurtainPeeking() const { return m_isCurtainPeeking; }
    const std::optional<QString>& notice() const { return m_notice; }

    void setNotice(const std::optional<QString>& notice);
    void setFocusInstallation(const std::optional<ShortcutsFocusBridge::Installation>& installation);
    void setPermissions(const PermissionSnapshot& permissions);
    void clearLeftoverHiddenApps();
    // Asks the shortcut folder again whether the two Do Not Disturb shortcuts are there (the
    // popover does when it opens, so its banner follows the folder).
    void refreshFocusInstallation();

    // The record, beside the hidden-apps ledger and as durable, that the shield ran the Do Not
    // Disturb "on" shortcut and has not run "off" since. A launch that finds it runs "off" once.
    static inline const QString kFocusRecordKey = QStringLiteral("Quillvane.doNotDisturbTurnedOn");

    // --- engines and owned parts (constant for the life of the coordinator) ---
    StageCurtainController& curtain() { return *m_curtain; }
    AppVelkManager& appVelk() { return *m_appVelk; }
    ShortcutsFocusBridge& focusBridge() { return *m_focusBridge; }
    NotificationCornerBlocker& cornerBlocker() { return *m_cornerBlocker; }
    MaskOverlayManager& maskManager() { return *m_maskManager; }
    AutoRedactionController& autoRedaction() { return *m_autoRedaction; }
    GhostNotesController& ghostNotes() { return *m_ghostNotes; }
    PresenterToolkitController& presenter() { return *m_presenter; }
    GlobalHotkeyCenter& hotkeys() { return *m_hotkeys; }
    const SettingsStore& store() const { return *m_store; }
    ShieldEdgeFlash& edgeFlash() { return *m_edgeFlash; }
    ShieldStatusPill& statusPill() { return *m_statusPill; }
    PermissionCenter* permissionCenter() const { return m_permissionCenter; }
    const platform::PlatformServices& services() const { return m_services; }

    // --- callbacks set at launch ---
    std::function<void(std::optional<SettingsTab>)> onShowSettings;
    std::function<void()> onShowPopover;
    std::function<void(bool)> onShieldStateChanged;

    // Registers the hot keys and starts the Do Not Disturb lookup. Once, after the callbacks.
    void start();

    // --- shield on and off ---
    void activateShield();
    void deactivateShield();
    void toggleShield() { isShieldActive() ? deactivateShield() : activateShield(); }
    void applyAutoRedactionMode(AutoRedactionMode mode);
    void showNotes();
    void peekCurtain();
    void applyProfileChange(const ShieldProfile& oldProfile, const ShieldProfile& newProfile);
    void setKeystrokeHUD(bool on);
    // Click ripples on or off now, and the active profile's choice with it.
    void setRipple(bool on);
    // Shows again what the shield hid, and calls off hiding that waits for the curtain.
    void restoreHiddenApps();
    // How long hiding the profile's applications waits for the curtain to be seen on the screen
    // (the applications would otherwise leave the bare desktop showing); after that they are
    // hidden all the same, and the wait is logged. Twice the time a compositing manager is given
    // to show the curtain: on a busy machine its first paint comes that late.
    static constexpr double kHidingWaitsForCurtainSeconds = 0.5;
    // Applications waiting to be hidden until the curtain is on the screen.
    bool isHidingPending() const;
    // The Do Not Disturb step of quitting; `done` runs (queued) once it is over.
    void prepareForQuit(std::function<void()> done);
    // The way out when the X server has gone: the Do Not Disturb off script when quitting would
    // run it (waited for, bounded by its time-out), then the settings written at once. No event
    // loop runs meanwhile.
    void endWithoutDisplay();
    // Whether quitting must wait for prepareForQuit.
    bool quitNeedsFocusOff() const { return m_focusTurnedOnByUs && m_settings.turnOffFocusOnExit; }

    // --- hot-key actions and what the popover shares with them ---
    void handleHotkey(GlobalHotkeyCenter::Action action, bool keyDown);
    void hotkeyReleased(GlobalHotkeyCenter::Action action);
    void beginDrawingMask();
    void finishDrawingMask(const std::optional<Rect>& rect);
    void scanNow();
    // Without a compositing manager the spotlight cannot dim: a notice says so instead.
    void toggleSpotlight();
    static QString spotlightCannotDimNotice();
    void togglePauseMasks();
    // Hides the notes panel at once when it is shown (and leaves it to the user from then on:
    // shield-off no longer hides it), otherwise shows the notes.
    void toggleNotes();

    // --- the settings road ---
    // Replaces the whole settings value; an equal value changes nothing.
    void setSettings(const AppSettings& settings);
    // One observed change of part of the settings.
    void mutateSettings(const std::function<void(AppSettings&)>& change);
    void setActiveProfile(const QUuid& id);
    void updateActiveProfile(const std::function<void(ShieldProfile&)>& mutate);
    void updateProfile(const QUuid& id, const std::function<void(ShieldProfile&)>& mutate);
    void resetProfileToBuiltIn(const QUuid& id);
    void setAutoRedactionMode(AutoRedactionMode mode);
    void applyDetectionSettings();
    // Writes the settings now (onboarding finished, quit); false when they could not be written.
    bool saveNow();
    bool isSavePending() const;
    // A burst of changes is written this long after its last change, and never later than
    // `longestUnsavedTime` after its first.
    static constexpr double saveDelay = 0.5;
    static constexpr double longestUnsavedTime = 2;

    // The profile edits that the settings window and the popover send.
    static std::function<void(ShieldProfile&)> curtainKindEdit(CurtainStyleKind kind);
    static std::function<void(ShieldProfile&)> backdropPresetEdit(StudioBackdrop preset);
    static std::function<void(ShieldProfile&)> solidColorEdit(double red, double green, double blue);
    static std::function<void(ShieldProfile&)> hiddenApplicationEdit(const QString& id, bool on);
    std::function<void(ShieldProfile&)> addApplicationsEdit(const QStringList& ids) const;

    // --- notes, login and the screen-capture confirmation ---
    void selectNote(const QUuid& id);
    void renameNote(const QUuid& id, const QString& title);
    void deleteNote(const QUuid& id);
    void newNote();
    void runStealthSelfCheck(std::function<void()> done = {});
    void setLaunchAtLogin(bool on);
    bool isLaunchAtLoginEnabled() const;
    void confirmScreenCapture(std::function<void()> done = {});
    bool needsScreenCaptureConfirmation() const;
    void autoConfirmScreenCaptureIfNeeded();

    // --- shared with the views ---
    void refreshPermissions();
    void refreshStatusPill();
    void updateContextualHotkeys();
    // The status pill's text for the current state (empty while the pill is not shown).
    QString statusPillText() const;

signals:
    void settingsChanged();
    void isShieldActiveChanged();
    void permissionsChanged();
    void screenCaptureConfirmationChanged();
    void focusInstallationChanged();
    void focusTurnedOnByUsChanged();
    void leftoverHiddenAppsChanged();
    void manualMaskCountChanged();
    void autoMaskCountChanged();
    void masksPausedChanged();
    void isScanningChanged();
    void isSpotlightOnChanged();
    void canDimSpotlightChanged();
    void isRippleOnChanged();
    void isKeystrokeHUDOnChanged();
    void isNotesVisibleChanged();
    void isCurtainPeekingChanged();
    void noticeChanged();

private:
    template <typename T>
    void assign(T& field, const T& value, void (ShieldCoordinator::*signal)()) {
        if (field == value) return;
        field = value;
        emit(this->*signal)();
    }

    void wireEngines();
    void settingsDidSet(const AppSettings& old);
    void scheduleSave();
    void writePendingSave();
    void setFocusRecord(bool on);
    void turnOffLeftoverFocus();
    void masksDidChange();
    void autoRedactionStateDidChange();
    void presenterStateDidChange();
    void noteDocumentDidChange(const GhostNoteDocument& document);
    void notesAppearanceDidChange(const GhostNotesAppearance& appearance);
    void notesVisibilityDidChange(bool visible);
    void statusPillClicked();
    void unpauseMasks();
    void runScan();
    void setConfirmation(const ScreenCaptureConfirmation& confirmation);
    static QString keystrokeNotice();
    // A callback that runs `f` only while this coordinator exists.
    std::function<void()> guarded(std::function<void()> f);

    platform::PlatformServices m_services;
    platform::LoginItem* m_loginItem;
    PermissionCenter* m_permissionCenter;
    std::function<void()> m_playShieldSound;
    QString m_ownApplicationID;

    AppSettings m_settings;
    bool m_isShieldActive = false;
    PermissionSnapshot m_permissions;
    ScreenCaptureConfirmation m_screenCaptureConfirmation;
    bool m_autoConfirmTried = false;
    std::optional<ShortcutsFocusBridge::Installation> m_focusInstallation;
    bool m_focusTurnedOnByUs = false;
    int m_focusOnRuns = 0;  // "on" shortcuts running now
    QStringList m_leftoverHiddenApps;
    // What the engines' state was when last signalled: only to signal real changes (the
    // engines own the state; the getters read them).
    struct {
        int manualMaskCount = 0;
        int autoMaskCount = 0;
        bool masksPaused = false;
        bool isScanning = false;
        bool isSpotlightOn = false;
        bool canDimSpotlight = false;
        bool isRippleOn = false;
        bool isKeystrokeHUDOn = false;
        bool isNotesVisible = false;
    } m_signalled;
    bool m_isCurtainPeeking = false;
    std::optional<QString> m_notice;

    std::unique_ptr<StageCurtainController> m_curtain;
    std::unique_ptr<AppVelkManager> m_appVelk;
    std::unique_ptr<ShortcutsFocusBridge> m_focusBridge;
    std::unique_ptr<NotificationCornerBlocker> m_cornerBlocker;
    std::unique_ptr<MaskOverlayManager> m_maskManager;
    std::unique_ptr<PresenterToolkitController> m_presenter;
    std::unique_ptr<GlobalHotkeyCenter> m_hotkeys;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<ShieldEdgeFlash> m_edgeFlash;
    std::unique_ptr<ShieldStatusPill> m_statusPill;
    std::unique_ptr<AutoRedactionController> m_autoRedaction;
    std::unique_ptr<GhostNotesController> m_ghostNotes;

    std::unique_ptr<platform::Timer> m_saveTimer;     // 0.5 s after the last change
    std::unique_ptr<platform::Timer> m_saveDeadline;  // 2 s after the first unsaved change
    int m_autoRedactionStops = 0;  // scans begun before the latest stop are dropped
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // The parts of the shield (ShieldParts.h), in the order every entry runs them.
    class Part;
    class CurtainPart;
    class HidingPart;
    class CornerPart;
    class DoNotDisturbPart;
    class AutoRedactionPart;
    class NotesPart;
    class PresenterPart;
    std::vector<std::unique_ptr<Part>> m_parts;
    HidingPart* m_hiding = nullptr;
    DoNotDisturbPart* m_doNotDisturb = nullptr;
    AutoRedactionPart* m_autoRedactionPart = nullptr;
    NotesPart* m_notes = nullptr;
};

}  // namespace qv
