#include "Platform/LoginItem.h"

#include "QuillvaneModels/FileAccess.h"
#include "QuillvaneModels/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace qv::platform {
namespace {

const QString kEntryName = QStringLiteral("app.quillvane.Quillvane.desktop");

bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The key file's string escapes.
QString escapeString(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

std::optional<QString> unescapeString(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i].unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The value of `key` in the [Desktop Entry] group, string escapes undone.
std::optional<QString> entryValue(const QByteArray& file, const QString& key) {
    bool inEntry = false;
    for (const QByteArray& raw : file.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed() != key) continue;
        return unescapeString(line.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}

class AutostartLoginItem final : public LoginItem {
public:
    AutostartLoginItem(QString executable, QString directory)
        : m_executable(std::move(executable)), m_directory(std::move(directory)) {}

    QString path() const { return QDir(m_directory).filePath(kEntryName); }

    bool isEnabled() const override {
        // A regular file only (a FIFO here would hold up the settings window), read whole when small.
        const files::ReadResult file = files::readRegularFile(path(), 1024 * 1024);
        if (!file.ok()) return false;
        const QByteArray content = file.bytes.left(64 * 1024);
        const std::optional<QString> hidden = entryValue(content, QStringLiteral("Hidden"));
        return !(hidden && hidden->compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
    }

    std::optional<QString> setEnabled(bool enabled) override {
        if (!enabled) {
            QFile f(path());
            if (!f.exists() || f.remove()) return std::nullopt;
            return f.errorString();
        }
        if (!QDir().mkpath(m_directory))
            return LF(QStringLiteral("The folder %@ could not be created."), m_directory);
        QSaveFile f(path());
        if (!f.open(QIODevice::WriteOnly)) return f.errorString();
        const QString text = QStringLiteral(
                                 "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Quillvane\n"
                                 "Comment=Protects what you show while sharing your screen\n"
                                 "Exec=%1\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n")
                                 .arg(desktopExecLine({m_executable}));
        f.write(text.toUtf8());
        if (!f.flush() || !f.commit()) return f.errorString();
        return std::nullopt;
    }

private:
    QString m_executable;
    QString m_directory;
};

}  // namespace

QString desktopExecLine(const QStringList& arguments) {
    QStringList parts;
    for (const QString& arg : arguments) {
        QString a = arg;
        a.replace(u'%', QStringLiteral("%%"));
        bool quote = a.isEmpty();
        for (QChar c : a) quote = quote || isReserved(c);
        if (quote) {
            QString q = QStringLiteral("\"");
            for (QChar c : a) {
                if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') q += u'\\';
                q += c;
            }
            a = q + u'"';
        }
        parts << a;
    }
    return escapeString(parts.join(u' '));
}

std::optional<QStringList> parseDesktopExecLine(const QString& value) {
    const std::optional<QString> text = unescapeString(value);
    if (!text) return std::nullopt;
    QStringList args;
    QString current;
    bool inArg = false;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c == u'"') {
            inArg = true;
            for (++i;; ++i) {
                if (i >= text->size()) return std::nullopt;  // no closing quote
                QChar q = text->at(i);
                if (q == u'"') break;
                if (q == u'\\') {
                    if (++i >= text->size()) return std::nullopt;
                    q = text->at(i);
                }
                current += q;
            }
        } else if (c == u' ') {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else {
            inArg = true;
            current += c;
        }
    }
    if (inArg) args << current;
    for (QString& a : args) a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

std::unique_ptr<LoginItem> makeAutostartLoginItem(const QString& executable, const QString& autostartDirectory) {
    return std::make_unique<AutostartLoginItem>(executable, autostartDirectory);
}

}  // namespace qv::platform
