#include "Platform/UserDefaults.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/AtomicFile.h"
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads the file without ever waiting on it: opened non-blocking (a FIFO put in its place would
// otherwise hang the reader), then checked on the open descriptor to be a regular file of a sane
// size. Absent gives an empty array and no error.
std::optional<QByteArray> readSmallFile(const QString& path, QString* problem) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return QByteArray();
        *problem = QStringLiteral("it cannot be opened: %1").arg(qt_error_string(errno));
        return std::nullopt;
    }
    struct stat st {};
    QByteArray bytes;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) *problem = QStringLiteral("it cannot be examined: %1").arg(qt_error_string(errno));
    if (ok && !S_ISREG(st.st_mode)) {
        ok = false;
        *problem = QStringLiteral("it is not a regular file");
    }
    if (ok && st.st_size > FileUserDefaults::maximumFileSize) {
        ok = false;
        *problem = QStringLiteral("it is larger than %1 bytes").arg(FileUserDefaults::maximumFileSize);
    }
    while (ok) {
        char buffer[16384];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            *problem = QStringLiteral("it cannot be read: %1").arg(qt_error_string(errno));
        } else if (n == 0) {
            break;
        } else {
            bytes.append(buffer, n);
            if (bytes.size() > FileUserDefaults::maximumFileSize) {
                ok = false;
                *problem = QStringLiteral("it is larger than %1 bytes").arg(FileUserDefaults::maximumFileSize);
            }
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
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

QJsonObject FileUserDefaults::read() const {
    const QString name = QFileInfo(m_path).fileName();
    QString problem;
    const std::optional<QByteArray> bytes = readSmallFile(m_path, &problem);
    if (!bytes) {
        qCWarning(lcSettings, "%s could not be read: %s", qPrintable(name), qPrintable(problem));
        return {};
    }
    if (bytes->trimmed().isEmpty()) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep what could not be read beside the file (once for these bytes); the store then
        // starts empty and the next write replaces the file.
        if (m_brokenKept != *bytes) {
            m_brokenKept = *bytes;
            writeAtomically(m_path + QStringLiteral(".broken"), *bytes);
            qCWarning(lcSettings, "%s could not be read: not a JSON object; kept as .broken", qPrintable(name));
        }
        return {};
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QVariant v = decode(it.value());
        const bool typed = v.isValid() && v.typeId() != QMetaType::QJsonObject;
        if (!typed && !m_untypedLogged.contains(it.key())) {
            m_untypedLogged.insert(it.key());
            qCWarning(lcSettings, "user default %s has a value this store cannot type; it is kept as it is",
                      qPrintable(it.key()));
        }
    }
    return o;
}

void FileUserDefaults::write(const QJsonObject& object) {
    const QFileInfo info(m_path);
    if (!info.dir().exists()) {
        QDir().mkpath(info.absolutePath());
        QFile::setPermissions(info.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString error;
    m_lastWriteOk = writeAtomically(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), &error);
    if (!m_lastWriteOk)
        qCWarning(lcSettings, "%s could not be saved: %s", qPrintable(info.fileName()), qPrintable(error));
}

QVariant FileUserDefaults::value(const QString& key) const {
    const QJsonValue j = read().value(key);
    if (j.isUndefined()) return {};
    return decode(j);
}

void FileUserDefaults::setValue(const QString& key, const QVariant& value) {
    const std::optional<QJsonValue> j = encode(value);
    if (!j) {
        qCWarning(lcSettings, "user default %s not stored: unsupported value type", qPrintable(key));
        return;
    }
    QJsonObject o = read();
    o.insert(key, *j);
    write(o);
}

void FileUserDefaults::remove(const QString& key) {
    QJsonObject o = read();
    if (!o.contains(key)) {
        m_lastWriteOk = true;
        return;
    }
    o.remove(key);
    write(o);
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
