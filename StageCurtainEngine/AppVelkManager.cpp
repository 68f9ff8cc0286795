#include "StageCurtainEngine/AppVelkManager.h"

#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/Logging.h"

#include <QScopeGuard>

#include <utility>

namespace qv {

namespace {

// The identifier a process without a ledger entry is offered under: one of its own names.
QString ownIdentifier(const platform::RunningApplication& app) {
    for (const QString& name : app.applicationIds + app.windowClasses)
        if (platform::isValidAppIdentifier(name)) return name;
    return QStringLiteral("pid-%1").arg(app.pid);
}

}  // namespace

AppVelkManager::AppVelkManager(AppHideLedger ledger, std::shared_ptr<platform::Applications> applications,
                               std::shared_ptr<platform::Timers> timers, QObject* parent)
    : QObject(parent), m_ledger(std::move(ledger)), m_applications(std::move(applications)), m_timers(std::move(timers)) {
    // What an earlier run left: the ledger names what it hid, the marks on the windows tell what
    // is still down (also when the ledger could not be written).
    QList<platform::RunningApplication> marked = m_applications->leftoverApplications();
    QStringList gone;
    for (const QString& id : m_ledger.bundleIDs()) {
        if (id.isEmpty() || m_leftoverFromPreviousRun.contains(id)) continue;
        const platform::AppIdentity identity = platform::runningIdentity(id);
        bool any = false;
        for (auto it = marked.begin(); it != marked.end();) {
            if (it->matches(identity)) {
                m_leftoverProcesses.append({id, it->pid});
                it = marked.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        if (any) m_leftoverFromPreviousRun.append(id);
        else gone.append(id);
    }
    for (const platform::RunningApplication& app : std::as_const(marked)) {
        const QString id = ownIdentifier(app);
        m_leftoverProcesses.append({id, app.pid});
        if (!m_leftoverFromPreviousRun.contains(id)) m_leftoverFromPreviousRun.append(id);
    }
    if (!gone.isEmpty()) {
        qCInfo(lcSettings, "%d hidden-apps ledger entries have no window left to show; dropped", int(gone.size()));
        m_ledger.remove(gone);
    }
    connect(m_applications.get(), &platform::Applications::unhideFinished, this, &AppVelkManager::unhideFinished);
}

AppVelkManager::~AppVelkManager() { QObject::disconnect(m_launchObserver); }

void AppVelkManager::writeLedger(bool ok) {
    if (ok) {
        m_ledgerFailed = false;
        return;
    }
    qCWarning(lcSettings, "the hidden-apps ledger could not be written");
    // Told once per failing stretch, not at every write.
    if (!std::exchange(m_ledgerFailed, true)) emit ledgerWriteFailed();
}

void AppVelkManager::showAgain(platform::ProcessId pid, const QString& id, bool leftover) {
    m_unhiding.insert(pid, Showing{id, leftover});
    if (leftover) m_applications->unhideLeftovers(pid);
    else m_applications->unhide(pid);
}

void AppVelkManager::unhide(const QStringList& bundleIDs) {
    for (const QString& id : bundleIDs) {
        bool any = false;
        for (const platform::RunningApplication& app : m_applications->runningApplications(id))
            if (!m_applications->isTerminated(app.pid)) {
                any = true;
                showAgain(app.pid, id, false);
            }
        if (!any) shownBack(id, false);  // nothing left to show
    }
}

void AppVelkManager::shownBack(const QString& id, bool leftover) {
    for (const Showing& s : std::as_const(m_unhiding))
        if (s.id == id) return;  // another instance is still on its way
    // Hidden again meanwhile, or a leftover the user has not dealt with yet: it stays recorded.
    if (m_hiddenByUs.contains(id)) return;
    if (!leftover && m_leftoverFromPreviousRun.contains(id)) return;
    writeLedger(m_ledger.remove({id}));
}

void AppVelkManager::unhideFinished(platform::ProcessId pid, bool shown) {
    const auto it = m_unhiding.constFind(pid);
    if (it == m_unhiding.constEnd()) return;
    const Showing showing = *it;
    m_unhiding.erase(it);
    const auto done = qScopeGuard([this] {
        if (m_unhiding.isEmpty()) emit showingAgainDone();
    });
    if (shown) {
        shownBack(showing.id, showing.leftover);
        return;
    }
    // Still down: it stays in the ledger and the next restore asks again.
    qCWarning(lcSettings, "a hidden application stayed minimised; kept in the ledger for the next restore");
    if (showing.leftover) {
        m_leftoverProcesses.append({showing.id, pid});
        if (!m_leftoverFromPreviousRun.contains(showing.id)) m_leftoverFromPreviousRun.append(showing.id);
    } else if (!m_hiddenByUs.contains(showing.id)) {
        m_hiddenByUs.append(showing.id);
    }
    writeLedger(m_ledger.record({showing.id}));
}

void AppVelkManager::recordHidden(const QStringList& bundleIDs) {
    if (bundleIDs.isEmpty()) return;
    for (const QString& id : bundleIDs)
        if (!m_hiddenByUs.contains(id)) m_hiddenByUs.append(id);
    writeLedger(m_ledger.record(bundleIDs));
}

void AppVelkManager::hide(const QStringList& bundleIDs) {
    m_watchedBundleIDs = QSet<QString>(bundleIDs.begin(), bundleIDs.end());
    m_watchOrder = bundleIDs;

    QStringList stale;
    for (const QString& id : m_hiddenByUs)
        if (!bundleIDs.contains(id)) stale.append(id);
    if (!stale.isEmpty()) {
        // Off the books of this run; each leaves the ledger once its windows are seen back.
        for (const QString& id : stale) m_hiddenByUs.removeAll(id);
        unhide(stale);
    }

    // What will be hidden is written to the ledger first: a run that ends between the two steps
    // then leaves a ledger that names everything it hid (at worst one it did not get to).
    QStringList noted;
    QList<platform::ProcessId> toHide;
    for (const QString& id : bundleIDs) {
        for (const platform::RunningApplication& app : m_applications->runningApplications(id)) {
            if (m_applications->isHidden(app.pid) || m_applications->isTerminated(app.pid)) continue;
            toHide.append(app.pid);
            noted.append(id);
        }
    }
    recordHidden(noted);
    for (const platform::ProcessId pid : toHide) {
        m_unhiding.remove(pid);  // a show still under way is called off
        m_applications->hide(pid);
    }

    QList<platform::AppIdentity> identities;
    for (const QString& id : bundleIDs) {
        const platform::AppIdentity identity = platform::runningIdentity(id);
        if (!identity.isEmpty()) identities.append(identity);
    }
    m_applications->setWatched(identities);
    if (!m_launchObserver) {
        m_launchObserver = connect(m_applications.get(), &platform::Applications::launched, this,
                                   &AppVelkManager::applicationLaunched);
    }
}

void AppVelkManager::applicationLaunched(const platform::RunningApplication& application) {
    // The identifier it is watched under: the first of the watch list it matches.
    QString watchedId;
    for (const QString& id : std::as_const(m_watchOrder)) {
        if (m_watchedBundleIDs.contains(id) && application.matches(platform::runningIdentity(id))) {
            watchedId = id;
            break;
        }
    }
    if (watchedId.isEmpty() || m_applications->isTerminated(application.pid)) return;
    // At once: its windows are hidden as they appear (the platform caught them), and this notes
    // the application and hides any window that got past.
    recordHidden({watchedId});
    m_unhiding.remove(application.pid);
    m_applications->hide(application.pid);
}

void AppVelkManager::restore() {
    if (m_launchObserver) {
        QObject::disconnect(m_launchObserver);
        m_launchObserver = {};
    }
    m_watchedBundleIDs.clear();
    m_watchOrder.clear();
    m_applications->setWatched({});
    // Each identifier leaves the ledger once its windows are seen back (unhideFinished); one that
    // stays down is put back in hiddenByUs.
    const QStringList restoring = std::exchange(m_hiddenByUs, {});
    unhide(restoring);
}

void AppVelkManager::restoreLeftovers() {
    const QList<QPair<QString, platform::ProcessId>> processes = std::exchange(m_leftoverProcesses, {});
    m_leftoverFromPreviousRun.clear();
    QStringList ids;
    for (const auto& [id, pid] : processes)
        if (!ids.contains(id)) ids.append(id);
    for (const auto& [id, pid] : processes)
        if (!m_applications->isTerminated(pid)) showAgain(pid, id, true);
    for (const QString& id : ids) shownBack(id, true);  // those with nothing on the way
}

void AppVelkManager::discardLeftovers() { forgetLeftovers(); }

void AppVelkManager::forgetLeftovers() {
    QStringList forget;
    for (const QString& id : std::as_const(m_leftoverFromPreviousRun))
        if (!m_hiddenByUs.contains(id)) forget.append(id);
    writeLedger(m_ledger.remove(forget));
    m_leftoverFromPreviousRun.clear();
    // Their marks go too: the windows stay down as the user chose, no longer offered back.
    for (const auto& [id, pid] : std::exchange(m_leftoverProcesses, {}))
        if (!m_applications->isTerminated(pid)) m_applications->forgetLeftovers(pid);
}

std::optional<AppVelkManager::AppInfo> AppVelkManager::appInfo(const QString& bundleID) {
    if (const auto app = platform::findInstalledApplication(bundleID)) {
        AppInfo info{app->name, std::nullopt};
        const QIcon icon = app->icon();
        if (!icon.isNull()) info.icon = icon;
        return info;
    }
    if (const auto name = ChatAppCatalog::name(bundleID)) return AppInfo{*name, std::nullopt};
    return std::nullopt;
}

bool AppVelkManager::isInstalled(const QString& bundleID) {
    return platform::findInstalledApplication(bundleID).has_value();
}

}  // namespace qv
