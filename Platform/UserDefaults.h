#pragma once

// Small values the application keeps outside its settings file ("user defaults"): a key → value
// store per domain. The standard domain is the file "user-defaults.json" in the settings folder
// (~/.config/Quillvane); a named suite is "user-defaults.<suite>.json" beside it.
//
// Values are stored with their type, so what is written reads back the same: a one-element list
// of strings stays a list, a date stays a date. Every write (and every removal) reaches the disk
// before the call returns, through the same write-sync-rename helper as settings.json
// (QuillvaneModels/AtomicFile.h): the file holds the old values or the new ones, never a part,
// also on a full disk. Every read sees what another process wrote last. The files have mode
// 0600. Only a regular file of at most maximumFileSize is read (opened without waiting, checked
// after opening); anything else reads as empty and is logged. A value of a form this store cannot
// type (JSON null, an object that is not a date) is logged once per key and kept in the file as
// it is. Main thread only.

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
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

// The defaults kept in one file, a JSON object of typed values.
class FileUserDefaults final : public UserDefaults {
public:
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    explicit FileUserDefaults(const QString& filePath);
    ~FileUserDefaults() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    QString filePath() const { return m_path; }
    // False after a write that did not reach the disk (folder not writable, disk full); the file
    // then still holds what it held before.
    bool lastWriteSucceeded() const { return m_lastWriteOk; }

private:
    // The file's object as stored; a file that cannot be parsed is kept as "<file>.broken" and
    // reads as empty.
    QJsonObject read() const;
    void write(const QJsonObject& object);

    QString m_path;
    bool m_lastWriteOk = true;
    mutable QSet<QString> m_untypedLogged;
    mutable QByteArray m_brokenKept;
};

// A suite name is usable when it is 1 to 100 characters of [A-Za-z0-9._-] and does not start
// with a dot (it becomes part of a file name).
bool isUsableSuiteName(const QString& suiteName);

// The standard domain (no suite), or the named suite; a suite that cannot be opened (an unusable
// name) gives the standard domain.
std::shared_ptr<UserDefaults> openUserDefaults(const Environment& environment,
                                               const std::optional<QString>& suiteName = std::nullopt);

}  // namespace qv::platform
