#include "StageCurtainEngine/AppVelkManager.h"

#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/Logging.h"

#include <QPointer>

namespace qv {

AppVelkManager::AppVelkManager(AppHideLedger ledger, std::shared_ptr<platform::Applications> applications,
                               std::shared_ptr<platform::Timers> timers, QObject* parent)
    : QObject(parent), m_ledger(std::move(ledger)), m_applications(std::move(applications)), m_timers(std::move(timers)) {
    for (const QString& id : m_ledger.bundleIDs())
        if (!id.isEmpty()) m_leftoverFromPreviousRun.append(id);
    connect(m_applications.get(), &platform::Applications::unhideFinished, this, &AppVelkManager::unhideFinished);
}

AppVelkManager::~AppVelkManager() { QObject::disconnect(m_launchObserver); }

void AppVelkManager::unhide(const QStringList& bundleIDs) {
    for (const QString& id : bundleIDs)
        for (const platform::RunningApplication& app : m_applications->runningApplications(id))
            if (!m_applications->isTerminated(app.pid)) {
                m_unhiding.insert(app.pid, id);
                m_applications->unhide(app.pid);
            }
}

void AppVelkManager::unhideFinished(platform::ProcessId pid, bool shown) {
    const QString id = m_unhiding.take(pid);
    if (shown || id.isEmpty()) return;
    // Still down: it stays in the ledger and the next restore asks again.
    qCWarning(lcSettings, "a hidden application stayed minimised; kept in the ledger for the next restore");
    if (!m_hiddenByUs.contains(id)) m_hiddenByUs.append(id);
    m_ledger.record({id});
}

void AppVelkManager::recordHidden(const QStringList& bundleIDs) {
    if (bundleIDs.isEmpty()) return;
    for (const QString& id : bundleIDs)
        if (!m_hiddenByUs.contains(id)) m_hiddenByUs.append(id);
    m_ledger.record(bundleIDs);
}

void AppVelkManager::hide(const QStringList& bundleIDs) {
    m_watchedBundleIDs = QSet<QString>(bundleIDs.begin(), bundleIDs.end());
    m_watchOrder = bundleIDs;

    QStringList stale;
    for (const QString& id : m_hiddenByUs)
        if (!bundleIDs.contains(id)) stale.append(id);
    if (!stale.isEmpty()) {
        // The books first: a show that fails puts its identifier back.
        for (const QString& id : stale) m_hiddenByUs.removeAll(id);
        QStringList forget;
        for (const QString& id : stale)
            if (!m_leftoverFromPreviousRun.contains(id)) forget.append(id);
        m_ledger.remove(forget);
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
    if (watchedId.isEmpty()) return;
    const QPointer<AppVelkManager> self(this);
    const platform::ProcessId pid = application.pid;
    m_timers->singleShot(kRehideDelaySeconds, [self, pid, watchedId] {
        if (!self) return;
        // Only whether the shield's hiding is still in force, not whether this one is still listed.
        if (self->m_watchedBundleIDs.isEmpty() || self->m_applications->isTerminated(pid)) return;
        self->recordHidden({watchedId});  // recorded before it is hidden, as in hide()
        self->m_unhiding.remove(pid);
        self->m_applications->hide(pid);
    });
}

void AppVelkManager::restore() {
    if (m_launchObserver) {
        QObject::disconnect(m_launchObserver);
        m_launchObserver = {};
    }
    m_watchedBundleIDs.clear();
    m_watchOrder.clear();
    // The books first: a show that fails puts its identifier back (unhideFinished).
    const QStringList restoring = std::exchange(m_hiddenByUs, {});
    QStringList forget;
    for (const QString& id : restoring)
        if (!m_leftoverFromPreviousRun.contains(id)) forget.append(id);
    m_ledger.remove(forget);
    unhide(restoring);
}

void AppVelkManager::restoreLeftovers() {
    const QStringList leftovers = m_leftoverFromPreviousRun;
    forgetLeftovers();
    unhide(leftovers);
}

void AppVelkManager::discardLeftovers() { forgetLeftovers(); }

void AppVelkManager::forgetLeftovers() {
    QStringList forget;
    for (const QString& id : std::as_const(m_leftoverFromPreviousRun))
        if (!m_hiddenByUs.contains(id)) forget.append(id);
    m_ledger.remove(forget);
    m_leftoverFromPreviousRun.clear();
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
