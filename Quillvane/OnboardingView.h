#pragma once

// The three-step welcome guide: what Quillvane does, the optional facilities, and the usual
// situation (the active profile) with a try-it box. Finishing stores the flag at once.

#include "Quillvane/SystemSettingsViews.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qv {

class WindowRouter;

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 600;
    static constexpr int contentHeight = 520;

    OnboardingView(ShieldCoordinator& coordinator, WindowRouter& router, std::function<void()> finish, int step = 0,
                   QWidget* parent = nullptr);

    int step() const { return m_step; }
    void goBack();
    void advance();
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* backButton() const { return m_back; }
    QWidget* page() const;
    QList<QPushButton*> profileCards() const { return m_cards; }
    QPushButton* tryItButton() const { return m_tryIt; }
    PermissionPoll& poll() { return m_poll; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The permission poll runs only while the permissions step is on screen: closing the window
    // stops it, showing the window again on that step starts it again.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A change of the interface language builds the pages again in it, on the same step.
    void changeEvent(QEvent* event) override;

private:
    void showStep();
    QWidget* makeWelcomePage();
    QWidget* makePermissionsPage();
    QWidget* makeProfilesPage();
    void refreshProfiles();
    void refreshPermissions();

    ShieldCoordinator& m_coordinator;
    WindowRouter& m_router;
    std::function<void()> m_finish;
    int m_step = 0;
    QStackedWidget* m_pages;
    QPushButton* m_back;
    QPushButton* m_primary;
    QWidget* m_permissionRows = nullptr;
    QList<QPushButton*> m_cards;
    QPushButton* m_tryIt = nullptr;
    PermissionPoll m_poll;
    std::optional<PermissionSnapshot> m_shownPermissions;
};

}  // namespace qv
