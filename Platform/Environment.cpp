#include "Platform/Environment.h"

#include <QDir>
#include <QRegularExpression>

namespace qv::platform {

QString SystemEnvironment::settingsDirectory() const {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say a relative path is invalid and must be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/Quillvane"));
}

QString languageTagFromLocaleName(const QString& localeName) {
    QString name = localeName.trimmed();
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) name.truncate(cut);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return {};
    QStringList parts = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString language = parts.first().toLower();
    const QString region = parts.size() > 1 ? parts.at(1).toUpper() : QString();
    if (language == QLatin1String("zh")) {
        const bool traditional = region == QLatin1String("TW") || region == QLatin1String("HK") ||
                                 region == QLatin1String("MO");
        QString tag = traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
        if (!region.isEmpty()) tag += QLatin1Char('-') + region;
        return tag;
    }
    return region.isEmpty() ? language : language + QLatin1Char('-') + region;
}

QStringList SystemEnvironment::preferredLanguages() const {
    QStringList result;
    auto add = [&result](const QString& localeName) {
        const QString tag = languageTagFromLocaleName(localeName);
        if (!tag.isEmpty() && !result.contains(tag)) result.append(tag);
    };
    // LANGUAGE is a colon-separated priority list and only counts when a locale is set at all.
    const QString lcAll = qEnvironmentVariable("LC_ALL");
    const QString lcMessages = qEnvironmentVariable("LC_MESSAGES");
    const QString lang = qEnvironmentVariable("LANG");
    const QString effective = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    if (!languageTagFromLocaleName(effective).isEmpty()) {
        for (const QString& item : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            add(item);
    }
    add(effective);
    return result;
}

}  // namespace qv::platform
