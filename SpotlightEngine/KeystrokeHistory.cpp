#include "SpotlightEngine/KeystrokeHistory.h"

#include <algorithm>

namespace qv {

QString KeystrokeHistory::Entry::displayText() const {
    if (count < 2) return label;
    return label + QStringLiteral(" \u00D7") + QString::number(count);
}

void KeystrokeHistory::push(const QString& label, MonotonicTime now) {
    prune(now);
    if (!entries.empty()) {
        Entry& last = entries.back();
        if (last.label == label && secondsBetween(last.lastAt, now) < mergeWindow) {
            ++last.count;
            last.lastAt = now;
            return;
        }
    }
    entries.push_back(Entry{newUuid(), label, 1, now});
    const auto keep = static_cast<std::size_t>(std::max(0, maxEntries));
    if (entries.size() > keep) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
}

void KeystrokeHistory::prune(MonotonicTime now) {
    std::erase_if(entries, [&](const Entry& e) { return secondsBetween(e.lastAt, now) >= lifetime; });
}

}  // namespace qv
