#pragma once

// The built-in list of chat and mail applications that the built-in profiles hide.
//
// The identifiers are the ones stored in profiles ("com.tencent.qq", ...). How an identifier is
// matched to a running Linux application (desktop-entry id, WM_CLASS) is the application-hiding
// engine's business; the stored values stay as they are so that files stay portable.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace qv::ChatAppCatalog {

struct Entry {
    QString bundleID;
    QString name;  // product name, not localised
    friend bool operator==(const Entry&, const Entry&) = default;
};
std::size_t hashValue(const Entry& e);

// The twelve entries in their fixed order.
const std::vector<Entry>& entries();

// The twelve identifiers in entry order; built once, the same list afterwards.
const QStringList& defaultBundleIDs();

// The name of the first entry whose identifier is exactly `bundleID` (case-sensitive).
std::optional<QString> name(const QString& bundleID);

}  // namespace qv::ChatAppCatalog
