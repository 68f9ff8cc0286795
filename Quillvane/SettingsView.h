#pragma once

// The settings window's content: a sidebar of the eight panes and the selected pane in a scroll
// area, made afresh at each selection. Also the General and About panes, and the one call that
// hands the settings and welcome windows to the router.

#include "Quillvane/SettingsKit.h"
#include "Quillvane/SettingsNavigation.h"

#include "QuillvaneModels/AppSettings.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QScrollArea;

namespace qv {

class ShieldCoordinator;
class WindowRouter;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 190;
    static constexpr int sidebarWidth = 200;
    static constexpr int sidebarMaximumWidth = 240;

    SettingsView(ShieldCoordinator& coordinator, SettingsNavigation& navigation, WindowRouter& router,
                 QWidget* parent = nullptr);

    QListWidget* sidebar() const { return m_sidebar; }
    QWidget* pane() const { return m_pane; }
    SettingsTab shownTab() const { return m_shownTab; }

private:
    void showPane(SettingsTab tab);
    void relabel();
    void languageMayHaveChanged();

    ShieldCoordinator& m_coordinator;
    SettingsNavigation& m_navigation;
    WindowRouter& m_router;
    QListWidget* m_sidebar;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_pane;
    SettingsTab m_shownTab = SettingsTab::general;
    QString m_language;
};

// The pane of a tab, new each call.
QWidget* makeSettingsPane(SettingsTab tab, ShieldCoordinator& coordinator, WindowRouter& router);

// Fills the router's two factories: the settings window and the welcome guide.
void installSettingsWindows(WindowRouter& router);

class GeneralSettingsView : public SettingsPane {
    Q_OBJECT
public:
    GeneralSettingsView(ShieldCoordinator& coordinator, WindowRouter& router, QWidget* parent = nullptr);
    void refresh() override;
    bool launchAtLogin() const { return m_launchAtLogin; }

protected:
    void paneShown() override;

private:
    void buildLanguageSection();
    void buildStartupSection();
    void buildShieldOnSection();
    void buildShortcutsSection();
    void setLaunchAtLogin(bool on);

    WindowRouter& m_router;
    bool m_launchAtLogin = false;
    QComboBox* m_language;
    QCheckBox* m_login;
    QList<QPair<QCheckBox*, bool AppSettings::*>> m_toggles;
    QList<QLabel*> m_conflicts;
    QLabel* m_superTaken = nullptr;
    bool m_superKeyTaken = false;
};

class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(QWidget* parent = nullptr);
    // The addresses built in (CMake cache variables), empty by default.
    static QString websiteAddress();
    static QString supportAddress();
    // The link targets, none when the text is no valid address with a scheme.
    static std::optional<QUrl> websiteLink(const QString& address);
    static std::optional<QUrl> supportLink(const QString& address);
    static QString versionText();

    AboutSettingsView(const QString& website, const QString& support, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content = nullptr;  // the centred column, at most 420 wide
};

}  // namespace qv
