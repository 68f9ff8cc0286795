#pragma once

// User defaults in memory, for tests that do not look at the files.

#include "Platform/UserDefaults.h"

#include <QHash>

namespace qv::platform {

class FakeUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QHash<QString, QVariant> m_values;
};

}  // namespace qv::platform
