#pragma once

// The Shield profiles pane: one profile edited at a time (by default the active one), its
// curtain, the chat and mail applications it hides, its notification guards and what else
// starts with the shield. Every write goes to the edited profile through the coordinator.

#include "Quillvane/SettingsKit.h"
#include "QuillvaneModels/ShieldProfile.h"

#include <QUuid>

#include <optional>

class QAbstractProxyModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace qv {

class ProfilesSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit ProfilesSettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;

    QUuid editedID() const;
    ShieldProfile editedProfile() const;
    void setEditingID(const QUuid& id);

    // Installed catalogue applications, then the profile's other identifiers in stored order.
    static QStringList listedApps(const ShieldProfile& profile);
    // The desktop entries chosen in the dialog, added by the add rule: entries outside the
    // application folders, not applications, or this application's own are skipped; none is run.
    void addDesktopEntries(const QStringList& paths);
    // Shows desktop entries in a file dialog by their Name and icon (other files as they are).
    static QAbstractProxyModel* makeDesktopEntryNames(QObject* parent);
    // Opens the file dialog on /usr/share/applications and adds what is accepted.
    void chooseApps();
    // Replaces the dialog (tests); returns the chosen files, empty for Cancel.
    std::function<QStringList(QWidget* parent)> chooseFiles;

    SettingsKit::Segmented* profilePicker() const { return m_picker; }
    QWidget* activeLabel() const { return m_activeLabel; }
    QPushButton* makeActiveButton() const { return m_makeActive; }
    QPushButton* restoreButton() const { return m_restore; }
    QCheckBox* curtainToggle() const { return m_curtain; }
    QComboBox* curtainLook() const { return m_look; }
    QComboBox* backdropPicker() const { return m_backdrop; }
    SettingsKit::ColorWell* colorWell() const { return m_color; }
    QCheckBox* hideAppsToggle() const { return m_hideApps; }
    QList<QCheckBox*> appRows() const;
    QPushButton* addAppsButton() const { return m_addApps; }
    QCheckBox* focusToggle() const { return m_focus; }
    QCheckBox* cornerToggle() const { return m_corner; }
    QComboBox* autoRedactionPicker() const { return m_autoRedaction; }
    QCheckBox* notesToggle() const { return m_notes; }
    QCheckBox* rippleToggle() const { return m_ripple; }
    QCheckBox* keystrokeToggle() const { return m_keystrokes; }

private:
    void buildProfileSection();
    void buildCurtainSection();
    void buildAppsSection();
    void buildNotificationsSection();
    void buildAlsoOnSection();
    void update(const std::function<void(ShieldProfile&)>& mutate);
    void rebuildPicker();
    void rebuildApps(const ShieldProfile& profile);
    QCheckBox* addToggle(class QFormLayout* form, const QString& text, bool ShieldProfile::* field);

    std::optional<QUuid> m_editingID;
    SettingsKit::Segmented* m_picker;
    QList<QUuid> m_pickerIDs;
    QList<QString> m_pickerNames;
    QWidget* m_activeLabel;
    QPushButton* m_makeActive;
    QPushButton* m_restore;
    QCheckBox* m_curtain;
    QWidget* m_curtainDetails;
    QComboBox* m_look;
    QWidget* m_backdropRow;
    QComboBox* m_backdrop;
    QWidget* m_colorRow;
    SettingsKit::ColorWell* m_color;
    QCheckBox* m_hideApps;
    QWidget* m_appsDetails;
    QVBoxLayout* m_appsLayout;
    QStringList m_appIDs;
    QList<QCheckBox*> m_appRows;
    QPushButton* m_addApps;
    QCheckBox* m_focus;
    QCheckBox* m_corner;
    QComboBox* m_autoRedaction;
    QCheckBox* m_notes;
    QCheckBox* m_ripple;
    QCheckBox* m_keystrokes;
    QList<QPair<QCheckBox*, bool ShieldProfile::*>> m_toggles;
};

}  // namespace qv
