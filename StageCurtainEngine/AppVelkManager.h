#pragma once

// Hides the profile's chat and mail applications while the shield is on, keeps them hidden when
// they are launched again (a new window is hidden as it appears), and brings back exactly those
// it hid: an application the user had minimised before stays as it was.
//
// What it hides is written to the hidden-apps ledger before it is hidden, so that a run that
// ends without restoring (a crash, a forced quit) leaves them as leftovers for the next run,
// which can show them again or forget them. An identifier leaves the ledger only once its windows
// are seen back. The windows carry a mark that names the run that hid them, so a window hidden by
// a run whose ledger could not be written is found and offered back too; a ledger entry whose
// application has no window left to show (the X server was restarted) is dropped. An
// application whose windows stay minimised when asked to show again (the platform reports it) is
// recorded again and kept for the next restore. Main thread only.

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
    struct AppInfo {
        QString name;
        std::optional<QIcon> icon;
    };

    // The leftovers of an earlier run: the ledger's identifiers (empty entries dropped) whose
    // applications still have windows an earlier run hid, then applications with such windows
    // that the ledger does not name (under one of their own identifiers). Ledger entries with
    // nothing left to show are removed.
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
    // Windows asked to show again are not all seen back (or given up on) yet.
    bool isShowingAgain() const { return !m_unhiding.isEmpty(); }

    // The name and icon of an installed application; for one not installed the catalogue's name
    // without an icon; none when neither knows the identifier.
    static std::optional<AppInfo> appInfo(const QString& bundleID);
    // Whether a desktop entry of the identifier is installed.
    static bool isInstalled(const QString& bundleID);

signals:
    // The ledger could not be written (settings folder read-only, disk full): what is hidden now
    // would not be offered back after a crash through the ledger.
    void ledgerWriteFailed();
    // The last of the windows asked to show again is back (or given up on).
    void showingAgainDone();

private:
    void unhide(const QStringList& bundleIDs);
    void showAgain(platform::ProcessId pid, const QString& id, bool leftover);
    void shownBack(const QString& id, bool leftover);
    void recordHidden(const QStringList& bundleIDs);
    void writeLedger(bool ok);
    void forgetLeftovers();
    void applicationLaunched(const platform::RunningApplication& application);
    void unhideFinished(platform::ProcessId pid, bool shown);

    QStringList m_hiddenByUs;
    AppHideLedger m_ledger;
    QMetaObject::Connection m_launchObserver;
    QSet<QString> m_watchedBundleIDs;
    QStringList m_watchOrder;  // the watch list in the order it was given
    QStringList m_leftoverFromPreviousRun;
    struct Showing {
        QString id;
        bool leftover = false;  // an earlier run's
    };
    QHash<platform::ProcessId, Showing> m_unhiding;  // processes being shown again
    // The processes behind the leftovers, with the identifier each is offered under.
    QList<QPair<QString, platform::ProcessId>> m_leftoverProcesses;
    bool m_ledgerFailed = false;
    std::shared_ptr<platform::Applications> m_applications;
    std::shared_ptr<platform::Timers> m_timers;
};

}  // namespace qv
