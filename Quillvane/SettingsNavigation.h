#pragma once

// The settings window's panes and the one holder of the pane it shows. The selection starts at
// General at every launch and is never stored; it survives closing and reopening the window.

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace qv {

enum class SettingsTab { general, profiles, privacy, notes, presenter, focus, permissions, about };

namespace SettingsTabs {
inline constexpr std::array<SettingsTab, 8> allCases{SettingsTab::general,  SettingsTab::profiles,
                                                     SettingsTab::privacy,  SettingsTab::notes,
                                                     SettingsTab::presenter, SettingsTab::focus,
                                                     SettingsTab::permissions, SettingsTab::about};
QString rawValue(SettingsTab tab);  // the case name
std::optional<SettingsTab> fromRawValue(const QString& raw);
QString title(SettingsTab tab);       // localised at each call
QString symbolName(SettingsTab tab);  // the icon's name
}  // namespace SettingsTabs

class SettingsNavigation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    SettingsTab selection() const { return m_selection; }
    // An equal tab changes nothing and notifies nobody.
    void setSelection(SettingsTab tab);

signals:
    void selectionChanged(SettingsTab tab);

private:
    SettingsTab m_selection = SettingsTab::general;
};

}  // namespace qv
