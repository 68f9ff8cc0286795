#pragma once

// One logging category per component, all under the application's identifier. Never log
// captured text, keywords, fingerprints, note text or file content.

#include <QLoggingCategory>

namespace qv {

inline constexpr char kApplicationIdentifier[] = "app.quillvane.Quillvane";

}  // namespace qv

Q_DECLARE_LOGGING_CATEGORY(lcSettings)       // "app.quillvane.Quillvane.settings"
Q_DECLARE_LOGGING_CATEGORY(lcFocus)          // "app.quillvane.Quillvane.focus"
Q_DECLARE_LOGGING_CATEGORY(lcAutoRedaction)  // "app.quillvane.Quillvane.auto-redaction"
Q_DECLARE_LOGGING_CATEGORY(lcKeyboardTap)    // "app.quillvane.Quillvane.keyboard-tap"
