#pragma once

// The Do Not Disturb and Permissions panes, and the two pieces the welcome guide shares with
// the latter: the permission poll and the screen-capture confirmation row.

#include "Platform/Timers.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/PermissionCenter.h"
#include "Quillvane/SettingsKit.h"

#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;

class QHBoxLayout;

namespace qv {

// Reads the three facilities at once and then every 2 s while running; stores them in the
// coordinator (an equal snapshot notifies nobody).
class PermissionPoll {
public:
    static constexpr double kPeriodSeconds = 2.0;
    explicit PermissionPoll(ShieldCoordinator& coordinator);
    void start();
    void stop();
    bool isRunning() const;
    void pass();

private:
    ShieldCoordinator& m_coordinator;
    std::unique_ptr<platform::Timer> m_timer;
};

// "Allow…" where it can switch the facility on; else a note that nothing can be granted here.
QWidget* makePermissionAction(ShieldCoordinator& coordinator, PermissionKind kind, QWidget* parent);
QString permissionSymbol(PermissionKind kind);
QString permissionTitle(PermissionKind kind);
QString permissionExplanation(PermissionKind kind);
// The start of a permission row: the facility's symbol (green when granted), its title and its
// explanation, added to the row's layout.
void addPermissionHeading(QHBoxLayout* row, PermissionKind kind, bool granted, const QWidget* context,
                          int textSpacing);

class ScreenCaptureConfirmRow : public QWidget {
    Q_OBJECT
public:
    explicit ScreenCaptureConfirmRow(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh();
    QPushButton* button() const { return m_button; }
    SettingsKit::StatusLabel* status() const { return m_status; }
    // The confirmation date in the system's short form.
    static QString dateText(const QDateTime& date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ShieldCoordinator& m_coordinator;
    SettingsKit::StatusLabel* m_status;
    QProgressBar* m_busy;
    QPushButton* m_button;
};

class FocusSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit FocusSettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;
    void checkAgain();
    // The folder of the two scripts, made (0700) when missing.
    QString shortcutsFolder(bool create) const;
    void openShortcutsFolder();
    static void copyShortcutName(const QString& name);

    SettingsKit::StatusLabel* installStatus() const { return m_status; }
    QPushButton* checkButton() const { return m_check; }
    QCheckBox* turnOffToggle() const { return m_turnOff; }
    bool isChecking() const { return m_isChecking; }
    // Why the scripts cannot run, one line each; hidden when both are ready or simply missing.
    QLabel* problems() const { return m_problems; }
    static QString problemText(const QString& name, const platform::ShortcutCheck& check);
    // Replaces opening the folder in the file manager (tests).
    std::function<void(const QString& folder)> openFolder;

protected:
    void paneShown() override;

private:
    SettingsKit::StatusLabel* m_status;
    QProgressBar* m_busy;
    QPushButton* m_check;
    QCheckBox* m_turnOff;
    QLabel* m_problems;
    QList<platform::ShortcutCheck> m_checks;
    bool m_isChecking = false;

    void addStatusRows(QFormLayout* form);
    void addSetUpSteps(QFormLayout* form);
    // One numbered step: its text and, when given, the script or command to type.
    QWidget* stepRow(int number, const QString& text, const QString& code);
    void recheckScripts();
};

class PermissionsSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit PermissionsSettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;
    PermissionPoll& poll() { return m_poll; }
    ScreenCaptureConfirmRow* confirmRow() const { return m_confirm; }
    QWidget* row(PermissionKind kind) const { return m_rows[static_cast<int>(kind)]; }

protected:
    void paneShown() override;
    void paneHidden() override;

private:
    void rebuildRows();
    PermissionPoll m_poll;
    QWidget* m_rowsBox;
    std::array<QWidget*, 3> m_rows{};
    ScreenCaptureConfirmRow* m_confirm;
    std::optional<PermissionSnapshot> m_shown;
};

}  // namespace qv
