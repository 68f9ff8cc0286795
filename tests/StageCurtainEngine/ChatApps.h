#pragma once

// Two chat applications of the built-in list as the fake platform runs them.
#include "Platform/Applications.h"

#include <QString>

namespace qv::testing {

inline const QString kTelegram = QStringLiteral("ru.keepcoder.Telegram");
inline const QString kSlack = QStringLiteral("com.tinyspeck.slackmacgap");

inline platform::RunningApplication telegram(platform::ProcessId pid) {
    return {pid, {}, {"telegram-desktop", "TelegramDesktop"}};
}
inline platform::RunningApplication slack(platform::ProcessId pid) { return {pid, {}, {"slack", "Slack"}}; }

}  // namespace qv::testing
