#pragma once

// Small values the application keeps outside its settings file ("user defaults"): a key → value
// store per domain. The standard domain is the file "user-defaults.json" in the settings folder
// (~/.config/Quillvane); a named suite is "user-defaults.<suite>.json" beside it.
//
// Values are stored with their type, so what is written reads back the same: a one-element list
// of strings stays a list, a date stays a date. Every write (and every removal) reaches the disk
// before the call returns; every read sees what another process wrote last. The files are
// written atomically with mode 0600. Main thread only.

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace qv::platform {

class Environment;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    // Stores strings, numbers, Booleans, dates and lists of those; other types are not stored.
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    // The value when it is a list whose every element is a string (an empty list included),
    // else none (absent key, a plain string, a number, a list holding anything else).
    std::optional<QStringList> stringList(const QString& key) const;
    // The value when it is a date, else none.
    std::optional<QDateTime> date(const QString& key) const;
};

// The defaults kept in one file (QSettings with a typed JSON form).
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(const QString& filePath);
    ~FileUserDefaults() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    QString filePath() const;
    // False after a write that did not reach the disk (folder not writable, disk full, a file
    // that could not be parsed is kept as it is and not overwritten).
    bool lastWriteSucceeded() const { return m_lastWriteOk; }

private:
    void flush();
    std::unique_ptr<QSettings> m_settings;
    bool m_lastWriteOk = true;
};

// A suite name is usable when it is 1 to 100 characters of [A-Za-z0-9._-] and does not start
// with a dot (it becomes part of a file name).
bool isUsableSuiteName(const QString& suiteName);

// The standard domain (no suite), or the named suite; a suite that cannot be opened (an unusable
// name) gives the standard domain.
std::shared_ptr<UserDefaults> openUserDefaults(const Environment& environment,
                                               const std::optional<QString>& suiteName = std::nullopt);

}  // namespace qv::platform
