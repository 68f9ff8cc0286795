#include "Platform/UserDefaults.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/FileAccess.h"
#include "QuillvaneModels/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace qv::platform {

namespace {

const QString kDateTag = QStringLiteral("date");

// The typed JSON form: strings, numbers and Booleans as themselves, lists as arrays, a date as
// {"date": "<ISO 8601 with milliseconds, UTC>"}. Anything else is not stored.
std::optional<QJsonValue> encode(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return QJsonValue(v.toString());
    case QMetaType::Bool: return QJsonValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return QJsonValue(d);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return std::nullopt;
        return QJsonObject{{kDateTag, dt.toUTC().toString(Qt::ISODateWithMs)}};
    }
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QString& s : v.toStringList()) a.append(s);
        return a;
    }
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList()) {
            auto j = encode(e);
            if (!j) return std::nullopt;
            a.append(*j);
        }
        return a;
    }
    default: return std::nullopt;
    }
}

QVariant decode(const QJsonValue& j) {
    switch (j.type()) {
    case QJsonValue::String: return j.toString();
    case QJsonValue::Bool: return j.toBool();
    case QJsonValue::Double: {
        const double d = j.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) return qlonglong(d);
        return d;
    }
    case QJsonValue::Array: {
        const QJsonArray a = j.toArray();
        bool allStrings = true;
        for (const QJsonValue& e : a) allStrings = allStrings && e.isString();
        if (allStrings) {
            QStringList out;
            for (const QJsonValue& e : a) out.append(e.toString());
            return out;
        }
        QVariantList out;
        for (const QJsonValue& e : a) out.append(decode(e));
        return out;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        if (o.size() == 1 && o.value(kDateTag).isString()) {
            const QDateTime dt = QDateTime::fromString(o.value(kDateTag).toString(), Qt::ISODateWithMs);
            if (dt.isValid()) return dt;
        }
        // An object of another form is kept as something no typed reader accepts.
        return QVariant::fromValue(o);
    }
    default: return {};
    }
}

// Keeps bytes that could not be read as "<file>.broken" (only the latest), written atomically.
void keepBroken(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!files::writeAtomically(path + QStringLiteral(".broken"), bytes, &error))
        qCWarning(lcSettings, "%s.broken could not be written: %s", qPrintable(logSafe(QFileInfo(path).fileName())),
                  qPrintable(logSafe(error)));
}

QString describe(files::ReadResult::Status status) {
    switch (status) {
    case files::ReadResult::Status::notRegular: return QStringLiteral("not a regular file");
    case files::ReadResult::Status::tooLarge: return QStringLiteral("larger than 1 MB");
    default: return QStringLiteral("cannot be opened");
    }
}

}  // namespace

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return std::nullopt;
}

FileUserDefaults::FileUserDefaults(const QString& filePath) : m_path(filePath) {}

FileUserDefaults::~FileUserDefaults() = default;

QString FileUserDefaults::filePath() const { return m_path; }

std::optional<QString> FileUserDefaults::refusal() const {
    const QFileInfo info(m_path);
    return files::untrustedPlace(info.absolutePath(), {info.fileName()});
}

bool FileUserDefaults::refused() const {
    return files::refusedOnce(refusal(), m_refusalLogged, [this](const QString& why) {
        qCCritical(lcSettings, "%s is not used: %s; nothing is read from it or written to it",
                   qPrintable(logSafe(QFileInfo(m_path).fileName())), qPrintable(logSafe(why)));
    });
}

FileUserDefaults::Contents FileUserDefaults::read() const {
    Contents contents;
    if (refused()) return contents;
    const files::ReadResult r = files::readRegularFile(m_path, kMaximumFileSize);
    const QString name = QFileInfo(m_path).fileName();
    if (r.status == files::ReadResult::Status::missing) return contents;
    if (!r.ok()) {
        // A FIFO, a folder, a device or a huge file is never waited on nor read; the next write
        // moves it aside.
        contents.unreadable = true;
        if (!m_reportedUnreadable)
            qCWarning(lcSettings, "%s could not be read: %s", qPrintable(name), qPrintable(describe(r.status)));
        m_reportedUnreadable = true;
        return contents;
    }
    m_reportedUnreadable = false;
    if (r.bytes.trimmed().isEmpty()) return contents;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep what could not be read beside the file; the store then starts empty.
        if (m_lastBroken != r.bytes) {
            keepBroken(m_path, r.bytes);
            qCWarning(lcSettings, "%s could not be read: not a JSON object; kept as .broken", qPrintable(name));
            m_lastBroken = r.bytes;
        }
        return contents;
    }
    contents.object = doc.object();
    for (auto it = contents.object.begin(); it != contents.object.end(); ++it) {
        // Kept as it is (a write carries it along), but said once: no reader of ours can use it.
        const QVariant v = decode(it.value());
        const bool typed = v.isValid() && v.typeId() != QMetaType::QJsonObject;
        if (!typed && !m_untypedLogged.contains(it.key())) {
            m_untypedLogged.insert(it.key());
            qCWarning(lcSettings, "user default %s has a value this store cannot type; it is kept as it is",
                      qPrintable(logSafe(it.key())));
        }
    }
    return contents;
}

bool FileUserDefaults::write(const Contents& before, const QJsonObject& object) {
    if (refused()) return false;
    const QFileInfo info(m_path);
    if (!files::makePrivateFolder(info.absolutePath())) {
        qCWarning(lcSettings, "%s could not be saved: the folder cannot be created", qPrintable(info.fileName()));
        return false;
    }
    if (before.unreadable) {
        // Never overwritten: moved aside, then the new file takes its place.
        const QString aside = m_path + QStringLiteral(".unreadable");
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0 &&
            errno != ENOENT) {
            qCWarning(lcSettings, "%s could not be saved: it cannot be read and cannot be moved aside",
                      qPrintable(info.fileName()));
            return false;
        }
        qCWarning(lcSettings, "%s could not be read; it was moved aside as %s", qPrintable(info.fileName()),
                  qPrintable(QFileInfo(aside).fileName()));
    }
    QString error;
    if (!files::writeAtomically(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), &error)) {
        qCWarning(lcSettings, "%s could not be saved: %s", qPrintable(info.fileName()), qPrintable(error));
        return false;
    }
    return true;
}

QVariant FileUserDefaults::value(const QString& key) const {
    // Read afresh: picks up what another process (or an earlier run) wrote since the last look.
    const Contents contents = read();
    const auto it = contents.object.constFind(key);
    if (it == contents.object.constEnd()) return {};
    return decode(*it);
}

void FileUserDefaults::setValue(const QString& key, const QVariant& value) {
    const auto encoded = encode(value);
    if (!encoded) {
        qCWarning(lcSettings, "user default %s not stored: unsupported value type", qPrintable(logSafe(key)));
        return;
    }
    const Contents contents = read();
    QJsonObject object = contents.object;
    object.insert(key, *encoded);
    m_lastWriteOk = write(contents, object);
}

void FileUserDefaults::remove(const QString& key) {
    const Contents contents = read();
    if (!contents.unreadable && !contents.object.contains(key)) {
        m_lastWriteOk = true;
        return;
    }
    QJsonObject object = contents.object;
    object.remove(key);
    m_lastWriteOk = write(contents, object);
}

bool isUsableSuiteName(const QString& suiteName) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$"));
    return re.match(suiteName).hasMatch();
}

std::shared_ptr<UserDefaults> openUserDefaults(const Environment& environment, const std::optional<QString>& suiteName) {
    const QString dir = environment.settingsDirectory();
    QString name = QStringLiteral("user-defaults.json");
    if (suiteName && isUsableSuiteName(*suiteName)) name = QStringLiteral("user-defaults.%1.json").arg(*suiteName);
    return std::make_shared<FileUserDefaults>(dir + QLatin1Char('/') + name);
}

}  // namespace qv::platform
