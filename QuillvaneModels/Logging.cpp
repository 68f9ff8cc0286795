#include "QuillvaneModels/Logging.h"

Q_LOGGING_CATEGORY(lcSettings, "app.quillvane.Quillvane.settings")
Q_LOGGING_CATEGORY(lcFocus, "app.quillvane.Quillvane.focus")
Q_LOGGING_CATEGORY(lcAutoRedaction, "app.quillvane.Quillvane.auto-redaction")
Q_LOGGING_CATEGORY(lcKeyboardTap, "app.quillvane.Quillvane.keyboard-tap")

namespace qv {

QString logSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u < 0x20 || u == 0x7f) {
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        } else if ((u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 || u == 0x85) {
            out += QStringLiteral("\\u{%1}").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qv
