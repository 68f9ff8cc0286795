#include "StageCurtainEngine/AppHideLedger.h"

namespace qv {

AppHideLedger::AppHideLedger(const platform::Environment& environment, std::optional<QString> suiteName,
                             QString defaultsKey)
    : m_defaultsKey(std::move(defaultsKey)),
      m_suiteName(std::move(suiteName)),
      m_store(platform::openUserDefaults(environment, m_suiteName)) {}

AppHideLedger::AppHideLedger(std::shared_ptr<platform::UserDefaults> store, QString defaultsKey)
    : m_defaultsKey(std::move(defaultsKey)), m_store(std::move(store)) {}

QStringList AppHideLedger::bundleIDs() const { return m_store->stringList(m_defaultsKey).value_or(QStringList{}); }

void AppHideLedger::record(const QStringList& ids) const {
    QStringList stored = bundleIDs();
    for (const QString& id : ids)
        if (!stored.contains(id)) stored.append(id);
    m_store->setValue(m_defaultsKey, stored);
}

void AppHideLedger::remove(const QStringList& ids) const {
    QStringList kept;
    for (const QString& id : bundleIDs())
        if (!ids.contains(id)) kept.append(id);
    if (kept.isEmpty())
        m_store->remove(m_defaultsKey);
    else
        m_store->setValue(m_defaultsKey, kept);
}

}  // namespace qv
