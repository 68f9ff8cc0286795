#include "Platform/Fake/FakeUserShortcuts.h"

#include <QCoreApplication>

namespace qv::platform {

void FakeUserShortcuts::list(std::function<void(std::optional<QStringList>)> done) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), names = m_names] { done(names); }, Qt::QueuedConnection);
}

void FakeUserShortcuts::run(const QString& name, std::chrono::milliseconds, std::function<void(ShortcutRunResult)> done) {
    m_runs.append(name);
    const ShortcutRunResult result = m_results.value(name, ShortcutRunResult{});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void FakeUserShortcuts::check(const QStringList& names, std::function<void(QList<ShortcutCheck>)> done) {
    QList<ShortcutCheck> checks;
    for (const QString& name : names) {
        if (m_checks.contains(name)) checks.append(m_checks.value(name));
        else if (m_names && m_names->contains(name)) checks.append({ShortcutProblem::none, {}});
        else checks.append({ShortcutProblem::missing, {}});
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), checks] { done(checks); }, Qt::QueuedConnection);
}

}  // namespace qv::platform
