#pragma once

// User defaults in memory, for tests that do not look at the files.

#include "Platform/UserDefaults.h"

#include <QHash>

namespace qv::platform {

class FakeUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        if (!m_failWrites) m_values.insert(key, value);
    }
    void remove(const QString& key) override {
        if (!m_failWrites) m_values.remove(key);
    }
    bool lastWriteSucceeded() const override { return !m_failWrites; }
    // Every change fails from now on (and is reported so), as on a full disk.
    void setFailWrites(bool fail) { m_failWrites = fail; }

private:
    QHash<QString, QVariant> m_values;
    bool m_failWrites = false;
};

}  // namespace qv::platform
