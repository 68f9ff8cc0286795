#include "Quillvane/SettingsNavigation.h"

#include "QuillvaneModels/L10n.h"

namespace qv {

namespace {

struct Row {
    SettingsTab tab;
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr Row kRows[] = {
    {SettingsTab::general, "general", "General", "gearshape"},
    {SettingsTab::profiles, "profiles", "Shield profiles", "shield.lefthalf.filled"},
    {SettingsTab::privacy, "privacy", "Privacy masks", "eye.slash"},
    {SettingsTab::notes, "notes", "Ghost Notes", "note.text"},
    {SettingsTab::presenter, "presenter", "Presenter tools", "light.max"},
    {SettingsTab::focus, "focus", "Do Not Disturb", "moon"},
    {SettingsTab::permissions, "permissions", "Permissions", "lock.shield"},
    {SettingsTab::about, "about", "About", "info.circle"},
};

const Row& row(SettingsTab tab) { return kRows[static_cast<int>(tab)]; }

}  // namespace

QString SettingsTabs::rawValue(SettingsTab tab) { return QString::fromLatin1(row(tab).raw); }

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString& raw) {
    for (const Row& r : kRows)
        if (raw == QLatin1String(r.raw)) return r.tab;
    return std::nullopt;
}

QString SettingsTabs::title(SettingsTab tab) { return L(QString::fromLatin1(row(tab).title)); }

QString SettingsTabs::symbolName(SettingsTab tab) { return QString::fromLatin1(row(tab).symbol); }

void SettingsNavigation::setSelection(SettingsTab tab) {
    if (tab == m_selection) return;
    m_selection = tab;
    emit selectionChanged(tab);
}

}  // namespace qv
