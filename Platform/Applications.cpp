#include "Platform/Applications.h"

#include "Platform/PictureFiles.h"
#include "QuillvaneModels/BackgroundWork.h"
#include "QuillvaneModels/FileAccess.h"
#include "QuillvaneModels/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QRegularExpression>

namespace qv::platform {

namespace {

// The built-in catalogue's identifiers on Linux. Keep in step with docs/applications.md, which
// says which of these were checked against Debian's packages and which are unverified.
struct Alias {
    const char* identifier;
    QStringList desktopIds;
    QStringList windowClasses;
};

const QList<Alias>& aliasTable() {
    static const QList<Alias> table = {
        {"com.tencent.xinWeChat", {"com.tencent.WeChat", "wechat"}, {"wechat", "WeChat"}},
        {"com.tencent.WeWorkMac", {}, {}},
        {"com.tencent.qq", {"com.qq.QQ", "qq"}, {"QQ"}},
        {"com.electron.lark", {"bytedance-feishu", "bytedance-lark"}, {"Feishu", "Lark"}},
        {"com.alibaba.DingTalkMac", {"com.alibabainc.dingtalk", "com.dingtalk.DingTalk"}, {"dingtalk", "DingTalk"}},
        {"com.tinyspeck.slackmacgap", {"slack", "com.slack.Slack"}, {"Slack"}},
        {"com.hnc.Discord", {"discord", "com.discordapp.Discord"}, {"discord"}},
        {"ru.keepcoder.Telegram", {"org.telegram.desktop"}, {"TelegramDesktop"}},
        {"net.whatsapp.WhatsApp", {}, {}},
        {"com.apple.MobileSMS", {"sm.puri.Chatty", "org.kde.kdeconnect.sms"}, {}},
        {"com.apple.mail",
         {"thunderbird", "org.gnome.Evolution", "org.gnome.Geary", "org.kde.kmail2", "claws-mail"},
         {"thunderbird-default"}},
        {"com.readdle.smartemail-Mac", {}, {}},
    };
    return table;
}

QStringList dataHomeAndDirs() {
    QStringList out;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::homePath() + QStringLiteral("/.local/share");
    out.append(home);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d)) out.append(d);
    return out;
}

// A desktop-entry value with its escapes (\s \n \t \r \\) resolved.
QString unescape(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            out.append(c);
            continue;
        }
        const QChar n = raw[++i];
        switch (n.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        default: out.append(n);
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> readDesktopEntryGroup(const QString& path) {
    QHash<QString, QString> keys;
    const files::ReadResult file = files::readRegularFile(path, 1024 * 1024);
    if (!file.ok()) return keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) keys.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    return keys;
}

QString localisedName(const QHash<QString, QString>& keys) {
    if (CoreL10n::currentLanguage() == QLatin1String("zh-Hans")) {
        for (const char* k : {"Name[zh_CN]", "Name[zh_Hans]", "Name[zh]"}) {
            const QString v = keys.value(QLatin1String(k));
            if (!v.isEmpty()) return v;
        }
    }
    return keys.value(QStringLiteral("Name"));
}

}  // namespace

bool isValidAppIdentifier(const QString& identifier) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return re.match(identifier).hasMatch();
}

AppIdentity appIdentity(const QString& identifier) {
    if (!isValidAppIdentifier(identifier)) return {};
    for (const Alias& a : aliasTable())
        if (identifier == QLatin1String(a.identifier)) return {a.desktopIds, a.windowClasses};
    return {{identifier}, {}};
}

AppIdentity runningIdentity(const QString& identifier) {
    AppIdentity identity = appIdentity(identifier);
    for (const QString& id : identity.desktopIds) {
        const auto entry = findDesktopEntry(id);
        if (entry && !entry->startupWMClass.isEmpty() && !identity.windowClasses.contains(entry->startupWMClass))
            identity.windowClasses.append(entry->startupWMClass);
    }
    return identity;
}

std::optional<InstalledApplication> findDesktopEntry(const QString& desktopId) {
    if (!isValidAppIdentifier(desktopId) || desktopId.startsWith(QLatin1Char('.'))) return std::nullopt;
    for (const QString& base : dataHomeAndDirs()) {
        const QString path = base + QStringLiteral("/applications/") + desktopId + QStringLiteral(".desktop");
        if (!QFileInfo(path).isFile()) continue;
        // The first file found decides, also when it hides the application.
        const auto keys = readDesktopEntryGroup(path);
        if (keys.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
        if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) return std::nullopt;
        InstalledApplication app;
        app.desktopId = desktopId;
        app.filePath = path;
        app.name = localisedName(keys);
        if (app.name.isEmpty()) app.name = desktopId;
        app.iconName = keys.value(QStringLiteral("Icon"));
        app.startupWMClass = keys.value(QStringLiteral("StartupWMClass"));
        return app;
    }
    return std::nullopt;
}

QStringList applicationDirectories() {
    QStringList out;
    for (const QString& base : dataHomeAndDirs()) out.append(base + QStringLiteral("/applications"));
    return out;
}

std::optional<QString> desktopIdForFile(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile() || file.suffix() != QLatin1String("desktop")) return std::nullopt;
    const QString id = file.fileName().chopped(int(qstrlen(".desktop")));
    const auto entry = findDesktopEntry(id);
    if (!entry) return std::nullopt;
    // The lookup must land on this very file, in one of the folders.
    if (QFileInfo(entry->filePath).canonicalFilePath() != file.canonicalFilePath()) return std::nullopt;
    return id;
}

std::optional<InstalledApplication> findInstalledApplication(const QString& identifier) {
    for (const QString& id : appIdentity(identifier).desktopIds)
        if (auto app = findDesktopEntry(id)) return app;
    return std::nullopt;
}

namespace {

// Icons loaded so far, by file (main thread only).
QHash<QString, QIcon>& loadedIcons() {
    static QHash<QString, QIcon> icons;
    return icons;
}

}  // namespace

QString InstalledApplication::iconFile() const {
    if (iconName.isEmpty()) return {};
    if (QDir::isAbsolutePath(iconName)) return QFileInfo(iconName).isFile() ? iconName : QString();
    if (iconName.contains(QLatin1Char('/'))) return {};
    static const char* const sizes[] = {"scalable", "512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32"};
    auto firstFile = [](const QStringList& candidates) -> QString {
        for (const QString& path : candidates)
            if (QFileInfo(path).isFile()) return path;
        return {};
    };
    // The hicolor theme and pixmaps in the data folders, largest first; then the current theme.
    for (const QString& base : dataHomeAndDirs()) {
        QStringList candidates;
        for (const char* size : sizes)
            for (const char* ext : {".svg", ".png"})
                candidates.append(base + QStringLiteral("/icons/hicolor/") + QLatin1String(size) + QStringLiteral("/apps/") +
                                  iconName + QLatin1String(ext));
        for (const char* ext : {".png", ".svg", ".xpm"})
            candidates.append(base + QStringLiteral("/pixmaps/") + iconName + QLatin1String(ext));
        if (QString found = firstFile(candidates); !found.isEmpty()) return found;
    }
    QStringList themes;
    for (const QString& t : {QIcon::themeName(), QIcon::fallbackThemeName()})
        if (!t.isEmpty() && !themes.contains(t) && !t.contains(QLatin1Char('/'))) themes.append(t);
    QStringList roots = QIcon::themeSearchPaths();
    for (const QString& base : dataHomeAndDirs()) roots.append(base + QStringLiteral("/icons"));
    for (const QString& theme : themes) {
        for (const QString& root : roots) {
            if (root.startsWith(QLatin1Char(':'))) continue;  // Qt's resources hold no application icons
            QStringList candidates;
            for (const char* size : sizes) {
                for (const char* ext : {".svg", ".png"}) {
                    const QString file = iconName + QLatin1String(ext);
                    candidates.append(root + QLatin1Char('/') + theme + QLatin1Char('/') + QLatin1String(size) +
                                      QStringLiteral("/apps/") + file);
                    candidates.append(root + QLatin1Char('/') + theme + QStringLiteral("/apps/") + QLatin1String(size) +
                                      QLatin1Char('/') + file);
                }
            }
            if (QString found = firstFile(candidates); !found.isEmpty()) return found;
        }
    }
    return {};
}

QIcon InstalledApplication::icon() const {
    const QString file = iconFile();
    return file.isEmpty() ? QIcon() : loadedIcons().value(file);
}

void loadIcon(const InstalledApplication& application, int side, QObject* context, std::function<void(QIcon)> done,
              std::chrono::milliseconds timeLimit) {
    const QString file = application.iconFile();
    if (file.isEmpty()) {
        QMetaObject::invokeMethod(context, [done] { done(QIcon()); }, Qt::QueuedConnection);
        return;
    }
    if (const auto it = loadedIcons().constFind(file); it != loadedIcons().cend()) {
        const QIcon icon = *it;
        QMetaObject::invokeMethod(context, [done, icon] { done(icon); }, Qt::QueuedConnection);
        return;
    }
    const int limit = std::max(1, side);
    background::run<QImage>(
        background::filePool(), context, timeLimit,
        [file, limit] { return pictures::load(file, pictures::kMaxIconBytes, limit, true); },
        [done](std::optional<QImage> image) { done(image ? QIcon(QPixmap::fromImage(*image)) : QIcon()); },
        [file](const std::optional<QImage>& image) {
            if (image) loadedIcons().insert(file, QIcon(QPixmap::fromImage(*image)));
        });
}

bool RunningApplication::matches(const AppIdentity& identity) const {
    for (const QString& id : applicationIds)
        if (identity.desktopIds.contains(id)) return true;
    for (const QString& cls : windowClasses) {
        if (cls.isEmpty()) continue;
        if (identity.windowClasses.contains(cls)) return true;
        if (identity.desktopIds.contains(cls, Qt::CaseInsensitive)) return true;
    }
    return false;
}

QList<RunningApplication> Applications::runningApplications(const QString& identifier) const {
    const AppIdentity identity = runningIdentity(identifier);
    QList<RunningApplication> out;
    if (identity.isEmpty()) return out;
    for (const RunningApplication& app : runningApplications())
        if (app.matches(identity)) out.append(app);
    return out;
}

}  // namespace qv::platform
