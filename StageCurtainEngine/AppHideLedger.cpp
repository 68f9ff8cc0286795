#include "StageCurtainEngine/AppHideLedger.h"

#include "QuillvaneModels/Logging.h"

namespace qv {

AppHideLedger::AppHideLedger(const platform::Environment& environment, std::optional<QString> suiteName,
                             QString defaultsKey)
    : m_defaultsKey(std::move(defaultsKey)),
      m_suiteName(std::move(suiteName)),
      m_store(platform::openUserDefaults(environment, m_suiteName)) {}

AppHideLedger::AppHideLedger(std::shared_ptr<platform::UserDefaults> store, QString defaultsKey)
    : m_defaultsKey(std::move(defaultsKey)), m_store(std::move(store)) {}

QStringList AppHideLedger::bundleIDs() const { return m_store->stringList(m_defaultsKey).value_or(QStringList{}); }

bool AppHideLedger::record(const QStringList& ids) const {
    const std::optional<QStringList> list = m_store->stringList(m_defaultsKey);
    if (!list && m_store->value(m_defaultsKey).isValid())
        qCWarning(lcSettings, "%s held a value that is not a list of identifiers; replaced", qPrintable(m_defaultsKey));
    QStringList stored = list.value_or(QStringList{});
    for (const QString& id : ids)
        if (!stored.contains(id)) stored.append(id);
    m_store->setValue(m_defaultsKey, stored);
    return m_store->lastWriteSucceeded();
}

bool AppHideLedger::remove(const QStringList& ids) const {
    const std::optional<QStringList> list = m_store->stringList(m_defaultsKey);
    if (!list) return true;  // absent, or a value of another form that is not ours to drop
    QStringList kept;
    for (const QString& id : *list)
        if (!ids.contains(id)) kept.append(id);
    if (kept.isEmpty())
        m_store->remove(m_defaultsKey);
    else
        m_store->setValue(m_defaultsKey, kept);
    return m_store->lastWriteSucceeded();
}

}  // namespace qv

