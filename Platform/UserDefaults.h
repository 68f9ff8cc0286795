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
    // False after a change that did not reach the disk (folder not writable, disk full).
    virtual bool lastWriteSucceeded() const { return true; }

    // The value when it is a list whose every element is a string (an empty list included),
    // else none (absent key, a plain string, a number, a list holding anything else).
    std::optional<QStringList> stringList(const QString& key) const;
    // The value when it is a date, else none.
    std::optional<QDateTime> date(const QString& key) const;
};

// The defaults kept in one file, in a typed JSON form. The file is read afresh for every call
// (only when it is a regular file of at most 1 MB: a FIFO, a folder or a huge file is never
// waited on; it reads as empty and the next write moves it aside as "<file>.unreadable"), and
// every change writes it whole and atomically, created with mode 0600 (files::writeAtomically).
// A file that is not a JSON object is kept as "<file>.broken" and the store starts empty.
class FileUserDefaults final : public UserDefaults {
public:
    static constexpr qint64 kMaximumFileSize = 1024 * 1024;

    explicit FileUserDefaults(const QString& filePath);
    ~FileUserDefaults() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    QString filePath() const;
    // False after a write that did not reach the disk (folder not writable, disk full, an
    // unreadable file that could not be moved aside).
    bool lastWriteSucceeded() const override { return m_lastWriteOk; }
    // Why the file is neither read nor written, when it is not (see files::untrustedPlace).
    std::optional<QString> refusal() const;

private:
    struct Contents {
        QJsonObject object;
        bool unreadable = false;  // something is there that could not be read
    };
    Contents read() const;
    bool write(const Contents& before, const QJsonObject& object);

    QString m_path;
    bool m_lastWriteOk = true;
    mutable bool m_reportedUnreadable = false;
    mutable QByteArray m_lastBroken;  // the unparsable bytes last kept, so each is kept once
    mutable QSet<QString> m_untypedLogged;  // keys whose untypable value was already logged
    mutable QString m_refusalLogged;        // the refusal last logged, so each is said once
    bool refused() const;
};

// A suite name is usable when it is 1 to 100 characters of [A-Za-z0-9._-] and does not start
// with a dot (it becomes part of a file name).
bool isUsableSuiteName(const QString& suiteName);

// The standard domain (no suite), or the named suite; a suite that cannot be opened (an unusable
// name) gives the standard domain.
std::shared_ptr<UserDefaults> openUserDefaults(const Environment& environment,
                                               const std::optional<QString>& suiteName = std::nullopt);

}  // namespace qv::platform
