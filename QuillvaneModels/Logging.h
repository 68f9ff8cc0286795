#pragma once

// One logging category per component, all under the application's identifier. Never log
// captured text, keywords, fingerprints, note text or file content.

#include <QLoggingCategory>

#include <QString>

namespace qv {

inline constexpr char kApplicationIdentifier[] = "app.quillvane.Quillvane";

// A name from outside (a file name, a path) as it may appear in a log line: control characters
// (C0, DEL, C1) and the Unicode line and paragraph separators are written as \xNN or \u{NNNN}, and
// a backslash as two, so that no name can end a log line or forge another.
QString logSafe(const QString& text);

}  // namespace qv

Q_DECLARE_LOGGING_CATEGORY(lcSettings)       // "app.quillvane.Quillvane.settings"
Q_DECLARE_LOGGING_CATEGORY(lcFocus)          // "app.quillvane.Quillvane.focus"
Q_DECLARE_LOGGING_CATEGORY(lcAutoRedaction)  // "app.quillvane.Quillvane.auto-redaction"
Q_DECLARE_LOGGING_CATEGORY(lcKeyboardTap)    // "app.quillvane.Quillvane.keyboard-tap"
