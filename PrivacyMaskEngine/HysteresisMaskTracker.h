#pragma once

// Keeps automatic masks stable from one scan to the next. Recognition returns fresh hits on
// every scan, with boxes that jitter, lines split into several hits and hits that vanish for
// a frame; the tracker turns them into items with lasting ids and says, per scan, which masks
// to add, move and remove. An item goes only after it was missed inside scanned parts of the
// screen several times in a row and for long enough.
// Plain value, used on the main thread.

#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qv {

struct HysteresisMaskTracker {
    struct Tracked {
        QUuid id;
        Rect rect;  // global screen coordinates
        SensitiveCategory category = SensitiveCategory::apiKey;
        QString fingerprint;  // of the latest matching hit; merged hits joined by "+"
        std::uint32_t displayID = 0;
        Date lastSeen;
        int missCount = 0;

        friend bool operator==(const Tracked&, const Tracked&) = default;
    };

    struct Update {
        std::vector<Tracked> added;
        std::vector<Tracked> moved;
        std::vector<QUuid> removed;
        std::set<QUuid> seen;  // every item a hit of this scan matched (those added included)

        bool isEmpty() const { return added.empty() && moved.empty() && removed.empty(); }  // seen aside
        friend bool operator==(const Update&, const Update&) = default;
    };

    // The part of a display that a scan has just looked at.
    struct ScannedArea {
        std::uint32_t displayID = 0;
        Rect rect;
        friend bool operator==(const ScannedArea&, const ScannedArea&) = default;
    };

    static constexpr double mergeGap = 12;           // points
    static constexpr double mergeOverlap = 0.6;      // vertical overlap over the smaller height
    static constexpr double moveTolerance = 1.5;     // points
    static constexpr double nearbyDistance = 80;     // points; or 4 item heights if larger

    double gracePeriod = 1.2;  // seconds since last seen before an item may go
    int missesBeforeRemoval = 2;
    double matchIoU = 0.35;
    std::vector<Tracked> tracked;  // in order of creation

    HysteresisMaskTracker() = default;
    HysteresisMaskTracker(double gracePeriod, int missesBeforeRemoval, double matchIoU)
        : gracePeriod(gracePeriod), missesBeforeRemoval(missesBeforeRemoval), matchIoU(matchIoU) {}

    // Ids of all items, in order; then forgets them.
    std::vector<QUuid> reset();
    // Items whose id is in rects take that rectangle (the user moved or resized the mask).
    void refreshRects(const QHash<QUuid, Rect>& rects);
    Update update(const std::vector<SensitiveHit>& hits, const std::vector<ScannedArea>& scannedAreas, Date now);
    void remove(const QUuid& id);

    // Hits on one text line close to each other become one hit (sorted by display, then left
    // edge; fingerprints joined by "+", the lower confidence).
    static std::vector<SensitiveHit> mergeLineFragments(std::vector<SensitiveHit> hits);
    // Index of the tracked item the hit belongs to, skipping excluded ids.
    std::optional<std::size_t> bestMatch(const SensitiveHit& hit, const std::set<QUuid>& excluding) const;
    // Each of left edge, bottom edge, width and height within 1.5 points.
    static bool nearlyEqual(const Rect& a, const Rect& b);
};

std::size_t hashValue(const HysteresisMaskTracker::Tracked& t);
std::size_t hashValue(const HysteresisMaskTracker::ScannedArea& a);

}  // namespace qv

template <> struct std::hash<qv::HysteresisMaskTracker::Tracked> {
    std::size_t operator()(const qv::HysteresisMaskTracker::Tracked& t) const noexcept { return qv::hashValue(t); }
};
template <> struct std::hash<qv::HysteresisMaskTracker::ScannedArea> {
    std::size_t operator()(const qv::HysteresisMaskTracker::ScannedArea& a) const noexcept { return qv::hashValue(a); }
};
