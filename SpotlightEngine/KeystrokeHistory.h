#pragma once

// The key labels the keystroke display shows: a repeated label within 0.8 s merges into one entry
// with a count ("Ctrl+C ×3"), at most `maxEntries` are kept (oldest dropped), and each expires
// `lifetime` seconds after its last press. Times come from a monotonic clock, so a wall clock
// stepped back (time sync after wake) can never freeze a capsule on screen.

#include <QString>
#include <QUuid>

#include "QuillvaneModels/Clock.h"

#include <chrono>
#include <functional>
#include <vector>

namespace qv {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;
// Where "now" comes from; tests hand in a manual one.
using MonotonicSource = std::function<MonotonicTime()>;

struct KeystrokeHistory {
    struct Entry {
        QUuid id;
        QString label;
        int count = 1;
        MonotonicTime lastAt;

        // "Ctrl+C" for one press, "Ctrl+C ×3" for three merged presses.
        QString displayText() const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Presses of the same label closer than this merge into the newest entry.
    static constexpr double mergeWindow = 0.8;

    int maxEntries = 2;
    double lifetime = 1.4;  // seconds after the last press
    std::vector<Entry> entries;  // oldest first

    KeystrokeHistory() = default;
    KeystrokeHistory(int maxEntries, double lifetime) : maxEntries(maxEntries), lifetime(lifetime) {}

    void push(const QString& label, MonotonicTime now);
    void prune(MonotonicTime now);
    void clear() { entries.clear(); }
};

// Seconds from `a` to `b` (negative when b is earlier).
inline double secondsBetween(MonotonicTime a, MonotonicTime b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace qv
