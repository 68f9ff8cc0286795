#pragma once

#include "Platform/Environment.h"

namespace qv::platform {

// An environment whose settings folder and languages the test sets.
class FakeEnvironment final : public Environment {
public:
    FakeEnvironment(QString settingsDirectory, QStringList preferredLanguages)
        : m_settingsDirectory(std::move(settingsDirectory)), m_preferredLanguages(std::move(preferredLanguages)) {}

    QString settingsDirectory() const override { return m_settingsDirectory; }
    QStringList preferredLanguages() const override { return m_preferredLanguages; }

    void setSettingsDirectory(QString d) { m_settingsDirectory = std::move(d); }
    void setPreferredLanguages(QStringList l) { m_preferredLanguages = std::move(l); }

private:
    QString m_settingsDirectory;
    QStringList m_preferredLanguages;
};

}  // namespace qv::platform
