#include "PrivacyMaskEngine/HysteresisMaskTracker.h"

#include "QuillvaneModels/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::size_t hashValue(const HysteresisMaskTracker::Tracked& t) {
    std::size_t h = qHash(t.id);
    detail::hashCombine(h, hashValue(t.rect));
    detail::hashCombine(h, std::hash<int>{}(static_cast<int>(t.category)));
    detail::hashCombine(h, qHash(t.fingerprint));
    detail::hashCombine(h, std::hash<std::uint32_t>{}(t.displayID));
    detail::hashCombine(h, detail::hashDouble(t.lastSeen.secondsSinceReferenceDate));
    detail::hashCombine(h, std::hash<int>{}(t.missCount));
    return h;
}

std::size_t hashValue(const HysteresisMaskTracker::ScannedArea& a) {
    std::size_t h = std::hash<std::uint32_t>{}(a.displayID);
    detail::hashCombine(h, hashValue(a.rect));
    return h;
}

std::vector<QUuid> HysteresisMaskTracker::reset() {
    std::vector<QUuid> ids;
    ids.reserve(tracked.size());
    for (const Tracked& t : tracked) ids.push_back(t.id);
    tracked.clear();
    return ids;
}

void HysteresisMaskTracker::refreshRects(const QHash<QUuid, Rect>& rects) {
    for (Tracked& t : tracked) {
        const auto it = rects.constFind(t.id);
        if (it != rects.cend()) t.rect = *it;
    }
}

void HysteresisMaskTracker::remove(const QUuid& id) {
    std::erase_if(tracked, [&](const Tracked& t) { return t.id == id; });
}

bool HysteresisMaskTracker::nearlyEqual(const Rect& a, const Rect& b) {
    return std::fabs(a.minX() - b.minX()) <= moveTolerance && std::fabs(a.minY() - b.minY()) <= moveTolerance &&
           std::fabs(a.width() - b.width()) <= moveTolerance && std::fabs(a.height() - b.height()) <= moveTolerance;
}

std::vector<SensitiveHit> HysteresisMaskTracker::mergeLineFragments(std::vector<SensitiveHit> hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const SensitiveHit& a, const SensitiveHit& b) {
        if (a.displayID != b.displayID) return a.displayID < b.displayID;
        return a.screenRect.minX() < b.screenRect.minX();
    });
    std::vector<SensitiveHit> result;
    for (SensitiveHit& hit : hits) {
        const Rect& h = hit.screenRect;
        SensitiveHit* into = nullptr;
        for (auto it = result.rbegin(); it != result.rend(); ++it) {
            if (it->displayID != hit.displayID) continue;
            const Rect& e = it->screenRect;
            const double smallerHeight = std::min(e.height(), h.height());
            if (!(smallerHeight > 0)) continue;
            const double overlap = (std::min(e.maxY(), h.maxY()) - std::max(e.minY(), h.minY())) / smallerHeight;
            const double gap = std::max(e.minX(), h.minX()) - std::min(e.maxX(), h.maxX());
            if (overlap > mergeOverlap && gap < mergeGap) {
                into = &*it;
                break;
            }
        }
        if (!into) {
            result.push_back(std::move(hit));
            continue;
        }
        into->screenRect = into->screenRect.united(h);
        into->fingerprint = into->fingerprint + QLatin1Char('+') + hit.fingerprint;
        into->confidence = std::min(into->confidence, hit.confidence);
    }
    return result;
}

std::optional<std::size_t> HysteresisMaskTracker::bestMatch(const SensitiveHit& hit,
                                                            const std::set<QUuid>& excluding) const {
    std::optional<std::size_t> best;
    double bestScore = 0;
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        const Tracked& t = tracked[i];
        if (t.displayID != hit.displayID || excluding.contains(t.id)) continue;
        double score = ScreenGeometry::intersectionOverUnion(t.rect, hit.screenRect);
        if (t.fingerprint == hit.fingerprint) {
            const double distance = std::hypot(t.rect.midX() - hit.screenRect.midX(), t.rect.midY() - hit.screenRect.midY());
            if (distance < std::max(nearbyDistance, 4 * t.rect.height())) score = std::max(score, matchIoU + 0.01);
        }
        if (score < matchIoU || !(score > 0)) continue;
        if (!best || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

HysteresisMaskTracker::Update HysteresisMaskTracker::update(const std::vector<SensitiveHit>& hits,
                                                           const std::vector<ScannedArea>& scannedAreas, Date now) {
    Update result;
    std::set<QUuid> matched;
    for (const SensitiveHit& hit : mergeLineFragments(hits)) {
        const std::optional<std::size_t> index = bestMatch(hit, matched);
        if (!index) {
            Tracked item{newUuid(), hit.screenRect, hit.category, hit.fingerprint,
                         hit.displayID, now, 0};
            tracked.push_back(item);
            result.added.push_back(item);
            matched.insert(item.id);
            continue;
        }
        Tracked& item = tracked[*index];
        matched.insert(item.id);
        item.lastSeen = now;
        item.missCount = 0;
        item.fingerprint = hit.fingerprint;
        if (!nearlyEqual(item.rect, hit.screenRect)) {
            item.rect = hit.screenRect;
            result.moved.push_back(item);
        }
    }

    std::vector<Tracked> kept;
    kept.reserve(tracked.size());
    for (Tracked& item : tracked) {
        if (matched.contains(item.id)) {
            kept.push_back(std::move(item));
            continue;
        }
        const Point centre{item.rect.midX(), item.rect.midY()};
        const bool lookedAt = std::any_of(scannedAreas.begin(), scannedAreas.end(), [&](const ScannedArea& a) {
            return a.displayID == item.displayID && a.rect.contains(centre);
        });
        if (!lookedAt) {
            kept.push_back(std::move(item));
            continue;
        }
        ++item.missCount;
        if (item.missCount >= missesBeforeRemoval && now.secondsSince(item.lastSeen) >= gracePeriod) {
            result.removed.push_back(item.id);
        } else {
            kept.push_back(std::move(item));
        }
    }
    tracked = std::move(kept);
    result.seen = std::move(matched);
    return result;
}

}  // namespace qv
