#pragma once

// Hides the profile's chat and mail applications while the shield is on, keeps them hidden when
// they are launched again, and brings back exactly those it hid: an application the user had
// minimised before stays as it was.
//
// What it hides is written to the hidden-apps ledger before it is hidden, so that a run that
// ends without restoring (a crash, a forced quit) leaves them as leftovers for the next run,
// which can show them again or forget them. An application whose windows stay minimised when
// asked to show again (the platform reports it) is recorded again and kept for the next restore.
// Main thread only.

#include "Platform/Applications.h"
#include "Platform/Timers.h"
#include "StageCurtainEngine/AppHideLedger.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

class AppVelkManager : public QObject {
    Q_OBJECT
public:
    // A launched application that is watched is hidden this long after its launch.
    static constexpr double kRehideDelaySeconds = 0.6;

    struct AppInfo {
        QString name;
        std::optional<QIcon> icon;
    };

    // Reads the ledger's list as the leftovers of an earlier run (empty entries dropped).
    AppVelkManager(AppHideLedger ledger, std::shared_ptr<platform::Applications> applications,
                   std::shared_ptr<platform::Timers> timers, QObject* parent = nullptr);
    ~AppVelkManager() override;

    // Makes `bundleIDs` the watch list: hides their visible running instances, shows again what
    // it hid of applications no longer listed, and from now on hides listed applications that
    // are launched.
    void hide(const QStringList& bundleIDs);
    // Stops watching and brings back everything this run hid.
    void restore();
    // Shows the leftovers of an earlier run again, then forgets them.
    void restoreLeftovers();
    // Forgets the leftovers without showing them.
    void discardLeftovers();

    const QStringList& hiddenByUs() const { return m_hiddenByUs; }
    const QStringList& leftoverFromPreviousRun() const { return m_leftoverFromPreviousRun; }
    const QSet<QString>& watchedBundleIDs() const { return m_watchedBundleIDs; }
    // Between hide() and restore().
    bool isObservingLaunches() const { return bool(m_launchObserver); }
    const AppHideLedger& ledger() const { return m_ledger; }

    // The name and icon of an installed application; for one not installed the catalogue's name
    // without an icon; none when neither knows the identifier.
    static std::optional<AppInfo> appInfo(const QString& bundleID);
    // Whether a desktop entry of the identifier is installed.
    static bool isInstalled(const QString& bundleID);

private:
    void unhide(const QStringList& bundleIDs);
    void recordHidden(const QStringList& bundleIDs);
    void forgetLeftovers();
    void applicationLaunched(const platform::RunningApplication& application);
    void unhideFinished(platform::ProcessId pid, bool shown);

    QStringList m_hiddenByUs;
    AppHideLedger m_ledger;
    QMetaObject::Connection m_launchObserver;
    QSet<QString> m_watchedBundleIDs;
    QStringList m_watchOrder;  // the watch list in the order it was given
    QStringList m_leftoverFromPreviousRun;
    QHash<platform::ProcessId, QString> m_unhiding;  // processes being shown again, by identifier
    std::shared_ptr<platform::Applications> m_applications;
    std::shared_ptr<platform::Timers> m_timers;
};

}  // namespace qv
