#include "Platform/UserDefaults.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace qv::platform {

namespace {

constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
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

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep what could not be read beside the file; the store then starts empty.
        if (auto* file = qobject_cast<QFile*>(&device)) {
            QSaveFile broken(file->fileName() + QStringLiteral(".broken"));
            if (broken.open(QIODevice::WriteOnly)) {
                broken.write(bytes);
                broken.setPermissions(kFileMode);
                broken.commit();
            }
            qCWarning(lcSettings, "%s could not be read: not a JSON object; kept as .broken",
                      qPrintable(QFileInfo(file->fileName()).fileName()));
        }
        return true;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QVariant v = decode(it.value());
        if (v.isValid()) map.insert(it.key(), v);
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QJsonObject) {
            o.insert(it.key(), it.value().toJsonObject());  // kept as it was read
            continue;
        }
        if (auto j = encode(it.value())) o.insert(it.key(), *j);
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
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

FileUserDefaults::FileUserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, jsonFormat())) {
    m_settings->setFallbacksEnabled(false);
}

FileUserDefaults::~FileUserDefaults() = default;

QString FileUserDefaults::filePath() const { return m_settings->fileName(); }

QVariant FileUserDefaults::value(const QString& key) const {
    // Pick up what another process (or an earlier run) wrote since the last look.
    m_settings->sync();
    return m_settings->value(key);
}

void FileUserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!encode(value)) {
        qCWarning(lcSettings, "user default %s not stored: unsupported value type", qPrintable(key));
        return;
    }
    m_settings->setValue(key, value);
    flush();
}

void FileUserDefaults::remove(const QString& key) {
    m_settings->remove(key);
    flush();
}

void FileUserDefaults::flush() {
    const QFileInfo info(m_settings->fileName());
    if (!info.dir().exists()) {
        QDir().mkpath(info.absolutePath());
        QFile::setPermissions(info.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_settings->sync();
    m_lastWriteOk = m_settings->status() == QSettings::NoError;
    if (m_lastWriteOk && QFile::exists(m_settings->fileName())) QFile::setPermissions(m_settings->fileName(), kFileMode);
    if (!m_lastWriteOk) qCWarning(lcSettings, "%s could not be saved", qPrintable(info.fileName()));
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
