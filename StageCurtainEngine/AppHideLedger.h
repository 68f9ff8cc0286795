#pragma once

// The applications the shield hid and has not restored yet, kept in the user defaults so that
// a run that ends without restoring them (a crash, a forced quit) leaves them for the next run.
//
// Stored under `defaultsKey` as a list of identifiers in the order they were first recorded,
// without duplicates. When the last one is removed the key itself goes. A missing key, or a value
// that is not a list of strings, reads as empty. Such a value is never removed by remove(): only
// record(), which must keep what the shield hides, replaces it (and logs that it did).

#include "Platform/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv::platform {
class Environment;
}

namespace qv {

class AppHideLedger {
public:
    static inline const QString kDefaultsKey = QStringLiteral("Quillvane.hiddenAppsLedger");

    // Uses the named suite of the user defaults, or the standard defaults when there is no
    // suite name or the suite cannot be opened.
    AppHideLedger(const platform::Environment& environment, std::optional<QString> suiteName, QString defaultsKey);
    // Uses a given store (the application's standard defaults).
    AppHideLedger(std::shared_ptr<platform::UserDefaults> store, QString defaultsKey);

    const QString& defaultsKey() const { return m_defaultsKey; }
    const std::optional<QString>& suiteName() const { return m_suiteName; }

    QStringList bundleIDs() const;
    // Appends each identifier not stored yet (a repeat within `ids` too) and writes the whole
    // list back, even when nothing was added.
    // False when the list could not be written (the store reports its failure).
    bool record(const QStringList& ids) const;
    // Keeps the stored identifiers that are not in `ids`; removes the key when none is left.
    // A stored value that is not a list of strings is left as it is.
    bool remove(const QStringList& ids) const;

private:
    QString m_defaultsKey;
    std::optional<QString> m_suiteName;
    std::shared_ptr<platform::UserDefaults> m_store;
};

}  // namespace qv
