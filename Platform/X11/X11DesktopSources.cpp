#include "Platform/X11/X11DesktopSources.h"

#include "QuillvaneModels/FileAccess.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdlib>
#include <limits>

#include <sys/stat.h>

namespace qv::platform::x11 {

namespace {
// Far above any real desktop configuration file.
constexpr qint64 kMaxConfigBytes = qint64(4) * 1024 * 1024;
}  // namespace

QString localPathOf(const QString& uriOrPath) {
    const QString s = uriOrPath.trimmed();
    if (s.startsWith(QLatin1Char('/'))) return QDir::cleanPath(s);
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return {};
    // A file on another host is not a local file.
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return {};
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/'))) return {};
    return QDir::cleanPath(path);
}

namespace {

struct Candidate {
    QSize size;  // invalid: no size given
    QString path;
};

QString nearest(const QList<Candidate>& candidates, QSize pixels) {
    QString best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const Candidate& c : candidates) {
        const long long d = c.size.isValid()
                                ? std::llabs((long long)c.size.width() - pixels.width()) +
                                      std::llabs((long long)c.size.height() - pixels.height())
                                : std::numeric_limits<long long>::max() - 1;
        if (best.isEmpty() || d < bestDistance) {
            best = c.path;
            bestDistance = d;
        }
    }
    return best;
}

// A GNOME background XML: one <static> picture (with one or more <size> variants) is a still
// picture; several pictures or any <transition> make a slideshow, which has no one picture.
QString pictureFromBackgroundXml(const QString& xmlPath, QSize pixels) {
    const files::ReadResult r = files::readRegularFile(xmlPath, kMaxConfigBytes);
    if (!r.ok()) return {};
    QXmlStreamReader xml(r.bytes);
    int statics = 0;
    bool transition = false;
    bool inFile = false;
    QList<Candidate> candidates;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("static")) {
                ++statics;
            } else if (name == QLatin1String("transition")) {
                transition = true;
            } else if (name == QLatin1String("file") && statics > 0) {
                inFile = true;
                // Either plain text or <size> children: read the text only if it is plain.
            } else if (name == QLatin1String("size") && inFile) {
                const int w = xml.attributes().value(QLatin1String("width")).toInt();
                const int h = xml.attributes().value(QLatin1String("height")).toInt();
                const QString path = xml.readElementText().trimmed();
                if (!path.isEmpty()) candidates.append({w > 0 && h > 0 ? QSize(w, h) : QSize(), path});
            }
        } else if (xml.isCharacters() && inFile && !xml.isWhitespace()) {
            const QString path = xml.text().toString().trimmed();
            if (!path.isEmpty()) candidates.append({QSize(), path});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("file")) {
            inFile = false;
        }
    }
    if (xml.hasError() || transition || statics != 1 || candidates.isEmpty()) return {};
    QString chosen = nearest(candidates, pixels);
    if (QFileInfo(chosen).isRelative()) chosen = QFileInfo(xmlPath).dir().filePath(chosen);
    return QDir::cleanPath(chosen);
}

// A KDE wallpaper package: contents/images/<W>x<H>.<ext>.
QString pictureFromPackage(const QString& dir, QSize pixels) {
    const QDir images(QDir(dir).filePath(QStringLiteral("contents/images")));
    static const QRegularExpression sizeName(QStringLiteral("^(\\d+)x(\\d+)\\."));
    QList<Candidate> candidates;
    for (const QFileInfo& fi : images.entryInfoList(QDir::Files, QDir::Name)) {
        const auto m = sizeName.match(fi.fileName());
        candidates.append({m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize(),
                           fi.absoluteFilePath()});
    }
    return nearest(candidates, pixels);
}

}  // namespace

QString pictureFileFor(const QString& path, QSize pixels) {
    const QFileInfo fi(path);
    if (fi.isDir()) {
        if (QFileInfo(QDir(path).filePath(QStringLiteral("contents/images"))).isDir())
            return pictureFromPackage(path, pixels);
        return path;  // a folder of rotating pictures: the resolver shows none
    }
    if (fi.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 && fi.isFile())
        return pictureFromBackgroundXml(path, pixels);
    return path;
}

// ---- Xfce -------------------------------------------------------------------------------

namespace {

// Set when a call got no answer at all: the remaining reads of this picture are skipped, so a
// silent settings service costs the shield one short time-out, not one per property.
thread_local bool g_xfconfSilent = false;

std::optional<QVariant> xfconfGet(const QDBusConnection& bus, const QString& property) {
    if (g_xfconfSilent) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"), QStringLiteral("org.xfce.Xfconf"),
        QStringLiteral("GetProperty"));
    call << QStringLiteral("xfce4-desktop") << property;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")))
        g_xfconfSilent = true;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant v = reply.arguments().first();
    if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

// Xfconf arrays arrive as an array of variants (or of plain values): four numbers.
QList<double> numbers(const QVariant& v) {
    QList<double> out;
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QVariant element;
            if (arg.currentType() == QDBusArgument::VariantType) {
                QDBusVariant dv;
                arg >> dv;
                element = dv.variant();
            } else {
                element = arg.asVariant();
            }
            out.append(element.toDouble());
        }
        arg.endArray();
    } else if (v.canConvert<QVariantList>()) {
        for (const QVariant& e : v.toList()) out.append(e.toDouble());
    }
    return out;
}

}  // namespace

std::optional<RawDesktopPicture> readXfconfPicture(const QDBusConnection& bus, const QString& outputName,
                                                   int workspace) {
    if (!bus.isConnected() || outputName.isEmpty()) return std::nullopt;
    g_xfconfSilent = false;
    if (auto single = xfconfGet(bus, QStringLiteral("/backdrop/single-workspace-mode")); single && single->toBool()) {
        if (auto n = xfconfGet(bus, QStringLiteral("/backdrop/single-workspace-number"))) workspace = n->toInt();
    }
    const QString base = QStringLiteral("/backdrop/screen0/monitor%1/workspace%2/").arg(outputName).arg(workspace);
    const auto image = xfconfGet(bus, base + QStringLiteral("last-image"));
    if (!image || image->toString().isEmpty()) return std::nullopt;
    RawDesktopPicture raw;
    raw.uriOrPath = image->toString();
    if (auto style = xfconfGet(bus, base + QStringLiteral("image-style"))) raw.layout = QString::number(style->toInt());
    if (auto rgba = xfconfGet(bus, base + QStringLiteral("rgba1"))) {
        const QList<double> c = numbers(*rgba);
        if (c.size() >= 3) raw.fillColor = QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
    } else if (auto old = xfconfGet(bus, base + QStringLiteral("color1"))) {
        const QList<double> c = numbers(*old);  // 16-bit channels in older versions
        if (c.size() >= 3) raw.fillColor = QColor::fromRgba64(quint16(c[0]), quint16(c[1]), quint16(c[2]));
    }
    return raw;
}

// ---- KDE Plasma -------------------------------------------------------------------------

namespace {

// KDE's config files: "[A][B][C]" group headers (nested groups) and key=value lines. QSettings
// cannot read nested headers, so a small reader of our own.
using Groups = QHash<QString, QHash<QString, QString>>;

Groups parseKConfig(const QByteArray& bytes) {
    Groups groups;
    QString group;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            group = line;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        QString key = line.left(eq).trimmed();
        // Localised keys ("Name[de]") are not ours.
        if (key.contains(QLatin1Char('['))) continue;
        groups[group].insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}


// Each file is read once and again only after it changed; a file that is not a regular file or
// is larger than kMaxConfigBytes counts as empty (never waited on, never read whole).
Groups readKConfig(const QString& path) {
    struct Parsed {
        QString stamp;
        Groups groups;
    };
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static QHash<QString, Parsed> parsed;
    const QString stamp = files::stamp(path);
    if (stamp.isEmpty()) {
        parsed.remove(path);
        return {};
    }
    if (const auto it = parsed.constFind(path); it != parsed.cend() && it->stamp == stamp) return it->groups;
    const files::ReadResult r = files::readRegularFile(path, kMaxConfigBytes);
    Parsed p{stamp, r.ok() ? parseKConfig(r.bytes) : Groups{}};
    parsed.insert(path, p);
    return p.groups;
}
}  // namespace

std::optional<RawDesktopPicture> readPlasmaPicture(const QString& configDir, const QString& outputName,
                                                   bool isPrimary) {
    const QDir dir(configDir);
    // Which Plasma screen number shows this output.
    std::optional<int> screen;
    const Groups shell = readKConfig(dir.filePath(QStringLiteral("plasmashellrc")));
    const auto connectors = shell.value(QStringLiteral("[ScreenConnectors]"));
    for (auto it = connectors.cbegin(); it != connectors.cend(); ++it)
        if (it.value() == outputName) screen = it.key().toInt();
    if (!screen && connectors.isEmpty() && isPrimary) screen = 0;
    if (!screen) return std::nullopt;

    const Groups applets = readKConfig(dir.filePath(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc")));
    static const QRegularExpression containment(QStringLiteral("^\\[Containments\\]\\[(\\d+)\\]$"));
    // Lowest containment id first, so the answer does not depend on hash order.
    int chosen = -1;
    for (auto it = applets.cbegin(); it != applets.cend(); ++it) {
        const auto m = containment.match(it.key());
        if (!m.hasMatch()) continue;
        const auto& keys = it.value();
        if (keys.value(QStringLiteral("lastScreen")).toInt() != *screen || !keys.contains(QStringLiteral("lastScreen")))
            continue;
        if (!keys.contains(QStringLiteral("wallpaperplugin"))) continue;  // panels have none
        if (keys.value(QStringLiteral("formfactor"), QStringLiteral("0")) != QLatin1String("0")) continue;
        const int id = m.captured(1).toInt();
        if (chosen < 0 || id < chosen) chosen = id;
    }
    if (chosen < 0) return std::nullopt;
    const QString prefix = QStringLiteral("[Containments][%1]").arg(chosen);
    // A slideshow or another plugin has no one picture.
    if (applets.value(prefix).value(QStringLiteral("wallpaperplugin")) != QLatin1String("org.kde.image"))
        return std::nullopt;
    const auto general = applets.value(prefix + QStringLiteral("[Wallpaper][org.kde.image][General]"));
    const QString image = general.value(QStringLiteral("Image"));
    if (image.isEmpty()) return std::nullopt;
    RawDesktopPicture raw;
    raw.uriOrPath = image;
    raw.layout = general.value(QStringLiteral("FillMode"), QStringLiteral("2"));
    const QStringList rgb = general.value(QStringLiteral("Color")).split(QLatin1Char(','));
    if (rgb.size() >= 3) {
        bool ok0 = false, ok1 = false, ok2 = false;
        const int r = rgb[0].trimmed().toInt(&ok0), g = rgb[1].trimmed().toInt(&ok1), b = rgb[2].trimmed().toInt(&ok2);
        if (ok0 && ok1 && ok2) raw.fillColor = QColor(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
    } else if (const QColor c(general.value(QStringLiteral("Color"))); c.isValid()) {
        raw.fillColor = c;
    }
    return raw;
}

}  // namespace qv::platform::x11
