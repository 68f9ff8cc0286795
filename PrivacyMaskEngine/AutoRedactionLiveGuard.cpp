#include "PrivacyMaskEngine/AutoRedactionController.h"

#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "QuillvaneModels/Logging.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QPointer>

#include <algorithm>
#include <utility>

// The live guard: the looks at each display while it runs, the region readings and the raised
// windows read first, and the masks that follow what moved.

namespace qv {

namespace {
constexpr double kStillThreshold = 0.008;
// A change must have gone on this long before it is read. A little under watchPause: while
// masks are watched, one look that finds the picture as the look before saw it is enough
// (a terminal's new line is read a look sooner); otherwise the next pass after a change comes
// settlePause later anyway.
constexpr double kSettleInterval = 0.09;
}  // namespace

void AutoRedactionController::activeWindowChanged() {
    if (m_mode != AutoRedactionMode::liveGuard) return;
    m_windowSwitched = true;
    m_readRaised = true;
    // Between passes: the next one starts now rather than after the whole pause.
    if (isBetweenPasses()) m_liveTimer->start(0, false);
}

void AutoRedactionController::runLivePass() {
    if (m_mode != AutoRedactionMode::liveGuard || m_livePassRunning) return;
    m_livePassRunning = true;
    m_passSawMotion = false;
    // A window that has just become active may not have drawn yet: the pass after this one
    // comes soon too.
    const bool switched = std::exchange(m_windowSwitched, false);
    m_passAfterSwitch = switched;
    liveStep(displayTargets(), 0);
}

void AutoRedactionController::liveStep(QList<DisplayTarget> targets, int index) {
    if (m_mode != AutoRedactionMode::liveGuard) return;
    if (index >= targets.size()) {
        m_livePassRunning = false;
        // A picture that is still moving is looked at again as soon as it may have settled,
        // so new text is masked sooner; a still screen waits the whole pause.
        // While masks are shown (or remembered), their text is looked at often, so that a mask
        // follows text that scrolled and goes soon after its text went.
        const bool watching = !m_tracker.tracked.empty() || !m_gone.empty() || m_passAfterSwitch || m_windowSwitched;
        if (m_liveTimer) m_liveTimer->start(watching ? watchPause : m_passSawMotion ? settlePause : livePause, false);
        return;
    }
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    liveTick(targets[index], [self, generation, targets, index] {
        if (self && generation == self->m_generation) self->liveStep(targets, index + 1);
    });
}

void AutoRedactionController::liveError(ScreenCaptureError error) {
    if (m_lastError != error) {
        m_lastError = error;
        notify();
    }
}

bool AutoRedactionController::missPendingIn(const HysteresisMaskTracker::ScannedArea& area) const {
    return std::any_of(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const HysteresisMaskTracker::Tracked& t) {
        return t.displayID == area.displayID && t.missCount > 0 && area.rect.contains(Point{t.rect.midX(), t.rect.midY()});
    });
}

std::vector<TextPatches::Place> AutoRedactionController::placesOn(std::uint32_t displayID) const {
    std::vector<TextPatches::Place> places;
    for (const auto& t : m_tracker.tracked)
        if (t.displayID == displayID) places.push_back({t.id, t.rect});
    return places;
}

std::vector<TextPatches::Place> AutoRedactionController::gonePlacesOn(std::uint32_t displayID) const {
    std::vector<TextPatches::Place> places;
    for (const auto& t : m_gone)
        if (t.displayID == displayID) places.push_back({t.id, t.rect});
    return places;
}

void AutoRedactionController::liveTick(const DisplayTarget& target, std::function<void()> next) {
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    // Where each mask's text is expected now: where its mask is (a pinned mask follows its window).
    m_tracker.refreshRects(m_manager.currentRects(MaskSource::autoOCR));
    m_scanner->look(target, placesOn(target.displayID), gonePlacesOn(target.displayID), [self, generation, target, next](LookResult shot) {
        if (!self || generation != self->m_generation) return;
        AutoRedactionController& c = *self;
        if (shot.error) {
            c.liveError(*shot.error);
            next();
            return;
        }
        c.applyLook(target, shot);
        if (!shot.fingerprint) {
            next();
            return;
        }
        // Whatever this display's readings were, masks they did not find again are decided by
        // a whole reading before the pass goes on.
        std::function<void()> decided = [self, generation, target, next] {
            if (self && generation == self->m_generation) self->decideUndecided(target, next);
        };
        ChangeGate gate = c.m_gates.value(target.displayID, ChangeGate(kStillThreshold, kSettleInterval));
        const std::optional<FrameFingerprint> remembered = gate.lastScannedFingerprint;
        const ChangeGate::Decision decision = gate.evaluate(*shot.fingerprint, c.now());
        c.m_gates.insert(target.displayID, gate);
        if (decision == ChangeGate::Decision::waitForStability) c.m_passSawMotion = true;
        // A window that became active and changed nothing by the pass after next has nothing new
        // to read.
        if (decision == ChangeGate::Decision::skip && !c.m_passAfterSwitch) c.m_readRaised = false;
        // Masks whose text is no longer where it was read are checked first, at once: a mask
        // over other content must go soon, whatever the rest of the picture does.
        std::function<void()> afterCheck = [self, generation, target, next = decided, decision, remembered,
                                            fingerprint = *shot.fingerprint] {
            if (!self || generation != self->m_generation) return;
            AutoRedactionController& c = *self;
            // A picture that is unchanged, or still moving (a terminal printing faster than the
            // gate settles is never still at two looks in a row), reads what is due to be read
            // whole; the wait for the picture to settle puts off only the region readings.
            if (decision != ChangeGate::Decision::scan) {
                c.readWholeWhenDue(target, next);
                return;
            }
            // Each cluster of changed cells is read as a crop of its own (a title bar, an edited
            // line and a status bar are three small crops, not one box around them all), those in
            // the active window first. Nothing comparable: the whole display.
            std::vector<std::optional<Rect>> regions;
            if (remembered)
                for (const Rect& r : c.activeWindowFirst(target, fingerprint.changedRegions(*remembered, tileThreshold)))
                    regions.push_back(r);
            if (regions.empty()) regions.push_back(std::nullopt);
            // Then what has waited longest to be read whole, if it is due: a display that keeps
            // changing still gets its whole readings.
            c.scanRegions(target, std::move(regions), 0, fingerprint, true, [self, generation, target, next] {
                if (self && generation == self->m_generation) self->readWholeWhenDue(target, next);
            });
        };
        // A window just raised is read first, once its picture holds still.
        if (decision == ChangeGate::Decision::scan && c.m_readRaised) {
            c.readRaisedFirst(target, [self, generation, target, afterCheck = std::move(afterCheck)]() mutable {
                if (self && generation == self->m_generation) self->checkChanged(target, std::move(afterCheck));
            });
            return;
        }
        c.checkChanged(target, std::move(afterCheck));
    });
}

void AutoRedactionController::readRaisedFirst(const DisplayTarget& target, std::function<void()> next) {
    const std::optional<Rect> window = activeWindowOn(target);
    if (!window) {
        // Ours, gone, or on another display (whose tick reads it).
        if (!m_services.windows || !m_services.windows->activeProcess()) m_readRaised = false;
        next();
        return;
    }
    m_readRaised = false;
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    ++m_scansInFlight;
    notify();
    readingStarted();
    m_scanner->readWhole(target, {*window}, SensitiveDetector(m_config), [self, generation, target, next](RegionScanResult result) {
        if (!self || !self->readingDone(generation, result.error, next)) return;
        AutoRedactionController& c = *self;
        std::vector<HysteresisMaskTracker::ScannedArea> areas;
        if (!result.scanned.isNull()) areas.push_back({target.displayID, result.scanned});
        // Read as a whole display reads a window: it decides about the masks in what it read.
        c.applyHits(result.hits, areas, result.frameSerial, Reading::whole, result.unsettled);
        c.m_lastError.reset();
        next();
    });
}

std::optional<Rect> AutoRedactionController::activeWindowOn(const DisplayTarget& target) const {
    if (!m_services.windows || !m_services.screens) return std::nullopt;
    const std::optional<platform::ProcessId> active = m_services.windows->activeProcess();
    if (!active) return std::nullopt;
    const auto primary = m_services.screens->primary();
    const double h = primary ? primary->frame.height() : 0;
    for (const platform::OnScreenWindow& w : m_services.windows->onScreenWindows())
        if (w.ownerPID == *active && !w.isOwn && w.layer == 0) {
            const Rect inside = ScreenGeometry::appKitRectFromCGRect(w.bounds, h).intersected(target.frame.standardized());
            if (inside.isNull() || inside.width() <= 0 || inside.height() <= 0) return std::nullopt;
            return inside;
        }
    return std::nullopt;
}

std::vector<Rect> AutoRedactionController::activeWindowFirst(const DisplayTarget& target, std::vector<Rect> regions) const {
    if (regions.size() < 2) return regions;
    const std::optional<Rect> window = activeWindowOn(target);
    if (!window) return regions;
    const Rect frame = target.frame.standardized();
    std::stable_partition(regions.begin(), regions.end(), [&](const Rect& unit) {
        return ScreenGeometry::appKitRectFromVisionRect(unit, frame).intersects(*window);
    });
    return regions;
}

void AutoRedactionController::scanRegions(const DisplayTarget& target, std::vector<std::optional<Rect>> regions,
                                          std::size_t index, const FrameFingerprint& fingerprint, bool clean,
                                          std::function<void()> next) {
    if (index >= regions.size()) {
        // A mask whose text was missed once is confirmed or removed only by another look at the
        // same picture: leave the gate unmarked so the next pass scans it again.
        if (clean) {
            auto it = m_gates.find(target.displayID);
            if (it != m_gates.end()) it->markScanned(fingerprint);
        }
        // Masks a look found changed while these readings ran are read now, not a pass later.
        checkChanged(target, std::move(next));
        return;
    }
    const std::optional<Rect> region = regions[index];
    readRegion(target, region, regionMargin,
               [this, target, regions = std::move(regions), index, fingerprint, clean,
                next](const HysteresisMaskTracker::ScannedArea& area) mutable {
                   scanRegions(target, std::move(regions), index + 1, fingerprint, clean && !missPendingIn(area),
                               std::move(next));
               },
               next);
}

void AutoRedactionController::readRegion(const DisplayTarget& target, std::optional<Rect> region, double margin,
                                         std::function<void(const HysteresisMaskTracker::ScannedArea&)> applied,
                                         std::function<void()> next) {
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    ++m_scansInFlight;
    notify();
    readingStarted();
    m_scanner->scan(target, region, SensitiveDetector(m_config), margin,
                    [self, generation, target, region, applied = std::move(applied), next = std::move(next)](RegionScanResult result) {
        if (!self || !self->readingDone(generation, result.error, next)) return;
        AutoRedactionController& c = *self;
        const HysteresisMaskTracker::ScannedArea area{target.displayID, result.scanned};
        // Not read (it keeps changing without text): nothing to apply, nothing to read whole.
        if (result.quiet) {
            applied(area);
            return;
        }
        // A region of the display decides nothing alone; the whole display (no region) does.
        c.applyHits(result.hits, {area}, result.frameSerial, region ? Reading::region : Reading::whole, result.unsettled);
        c.m_lastError.reset();
        if (result.scanned != target.frame.standardized()) c.noteRegionRead(target.displayID, result.scanned);
        applied(area);
    });
}

bool AutoRedactionController::readingDone(int generation, const std::optional<ScreenCaptureError>& error,
                                          const std::function<void()>& next) {
    --m_scansInFlight;
    if (generation != m_generation) {  // stopped or started again meanwhile
        notify();
        return false;
    }
    readingEnded();
    if (error) {
        liveError(*error);
        next();
        return false;
    }
    return true;
}

void AutoRedactionController::noteRegionRead(std::uint32_t displayID, const Rect& area) {
    std::vector<RegionRead>& reads = m_regionReads[displayID];
    RegionRead joined{area, now(), now()};
    // Areas that meet it (or meet what it grew into) become one, which has waited since the
    // oldest of them was read: reading there again does not put off its whole reading.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = reads.begin(); it != reads.end(); ++it)
            if (it->area.intersects(joined.area)) {
                joined.area = joined.area.united(it->area);
                if (it->first < joined.first) joined.first = it->first;
                reads.erase(it);
                grew = true;
                break;
            }
    }
    reads.push_back(joined);
}

void AutoRedactionController::readWholeWhenDue(const DisplayTarget& target, std::function<void()> next) {
    const auto it = m_regionReads.find(target.displayID);
    if (it == m_regionReads.end()) {
        next();
        return;
    }
    // The area that has waited longest among those due; the others wait for later passes, so
    // that a busy display's pass stays short.
    const Date at = now();
    const RegionRead* oldest = nullptr;
    for (const RegionRead& r : *it) {
        const bool due = at.secondsSince(r.at) >= wholeReadDelay || at.secondsSince(r.first) >= wholeReadLimit;
        if (due && (!oldest || r.first < oldest->first)) oldest = &r;
    }
    if (!oldest) {
        next();
        return;
    }
    const RegionRead due = *oldest;
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    ++m_scansInFlight;
    notify();
    readingStarted();
    m_scanner->readWhole(target, {due.area}, SensitiveDetector(m_config), [self, generation, target, due, next](RegionScanResult result) {
        if (!self || !self->readingDone(generation, result.error, next)) return;
        AutoRedactionController& c = *self;
        // Read: the area is forgotten, and so is every other area inside what was read (the
        // same window); region readings after this one start a new wait.
        const auto reads = c.m_regionReads.find(target.displayID);
        if (reads != c.m_regionReads.end()) {
            std::erase_if(*reads, [&](const RegionRead& r) {
                return r.area == due.area || (!result.scanned.isNull() && result.scanned.contains(r.area));
            });
            if (reads->empty()) c.m_regionReads.erase(reads);
        }
        // Added to what the region readings found: text found gets (or keeps) its mask; no mask
        // goes for what this reading did not find, whatever it read.
        c.applyHits(result.hits, {}, result.frameSerial, Reading::whole);
        c.m_lastError.reset();
        c.checkChanged(target, next);
    });
}

void AutoRedactionController::readingStarted() {
    if (m_mode != AutoRedactionMode::liveGuard || !m_services.timers) return;
    m_liveReading = true;
    m_whileReading = {};
    if (!m_watchTimer) {
        QPointer<AutoRedactionController> self(this);
        m_watchTimer = m_services.timers->create([self] {
            if (self) self->watchDuringReading();
        });
    }
    m_watchTimer->start(watchPause, false);
}

// Called once the reading's result is in, before its hits are applied (applyHits uses and then
// clears m_whileReading).
void AutoRedactionController::readingEnded() {
    m_liveReading = false;
    if (m_watchTimer) m_watchTimer->stop();
}

void AutoRedactionController::watchDuringReading() {
    if (!m_liveReading || m_mode != AutoRedactionMode::liveGuard) return;
    if (m_sideLookInFlight || (m_tracker.tracked.empty() && m_gone.empty())) {
        m_watchTimer->start(watchPause, false);
        return;
    }
    m_tracker.refreshRects(m_manager.currentRects(MaskSource::autoOCR));
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    const QList<DisplayTarget> targets = displayTargets();
    auto pending = std::make_shared<int>(int(targets.size()));
    if (targets.isEmpty()) return;
    m_sideLookInFlight = true;
    for (const DisplayTarget& target : targets) {
        m_scanner->look(target, placesOn(target.displayID), gonePlacesOn(target.displayID), [self, generation, target, pending](LookResult shot) {
            if (!self || generation != self->m_generation) return;
            AutoRedactionController& c = *self;
            if (!shot.error) {
                // What needs no reading is applied now: text that moved, text that scrolled out
                // of its window, text that is back. Masks whose pixels changed otherwise are
                // decided by reading: by this reading when it read their place without their
                // text, else at once after it.
                LookResult quick;
                quick.masks.moved = shot.masks.moved;
                quick.masks.scrolledOut = shot.masks.scrolledOut;
                quick.back = shot.back;
                quick.masks.changed = shot.masks.changed;
                for (const QUuid& id : quick.masks.changed) c.m_whileReading.changed.insert(id);
                for (const auto& [id, rect] : quick.masks.moved)
                    for (const auto& t : c.m_tracker.tracked)
                        if (t.id == id && !c.m_whileReading.moved.contains(id)) c.m_whileReading.moved.insert(id, t.rect);
                c.applyLook(target, quick);
            }
            if (--*pending > 0) return;
            c.m_sideLookInFlight = false;
            if (c.m_liveReading && c.m_watchTimer) c.m_watchTimer->start(watchPause, false);
        }, false);
    }
}

void AutoRedactionController::applyLook(const DisplayTarget& target, const LookResult& look) {
    bool changed = false;
    // Text that scrolled: its mask moves with it now; the reading that follows confirms it.
    for (const auto& [id, rect] : look.masks.moved) {
        for (auto& t : m_tracker.tracked)
            if (t.id == id) t.rect = rect;
        m_manager.moveAuto(id, rect);
        m_unsure.remove(id);
    }
    // Text that scrolled out of its window: nothing is left to read at its place, so its mask
    // goes now, remembered in case the text scrolls back.
    std::vector<QUuid> dropped;
    for (const QUuid& id : look.masks.scrolledOut) {
        const auto it = std::find_if(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const auto& t) { return t.id == id; });
        if (it == m_tracker.tracked.end()) continue;
        // During a reading whose picture may predate the scroll: its hit of this text at the
        // old place is not a new mask.
        if (m_liveReading) m_whileReading.out.insert(id, {it->displayID, it->fingerprint, m_whileReading.moved.value(id, it->rect)});
        retire(HysteresisMaskTracker::Tracked(*it));
        changed = true;
    }
    trimGone(dropped);
    if (!dropped.empty()) m_scanner->dropPatches(std::move(dropped));
    for (const QUuid& id : look.masks.changed) m_unsure.insert(id);
    for (const QUuid& id : look.masks.still) m_unsure.remove(id);
    // Text that was masked, went, and is back at its place (a window raised again): its mask
    // returns without waiting for a reading.
    for (const QUuid& id : look.back) {
        const auto it = std::find_if(m_gone.begin(), m_gone.end(), [&](const auto& t) { return t.id == id; });
        if (it == m_gone.end() || it->displayID != target.displayID) continue;
        HysteresisMaskTracker::Tracked item = *it;
        m_gone.erase(it);
        item.lastSeen = now();
        item.missCount = 0;
        m_tracker.tracked.push_back(item);
        m_manager.addAuto(item.id, item.rect, item.category, item.fingerprint, m_style);
        changed = true;
    }
    if (changed) {
        m_lastScanHitCount = int(m_tracker.tracked.size());
        notify();
    }
}

void AutoRedactionController::checkChanged(const DisplayTarget& target, std::function<void()> next) {
    Rect area = Rect::null();
    for (const auto& t : m_tracker.tracked)
        if (t.displayID == target.displayID && m_unsure.contains(t.id)) area = area.united(t.rect);
    if (area.isNull()) {
        next();
        return;
    }
    const Rect frame = target.frame.standardized();
    const Rect unit((area.minX() - frame.minX()) / frame.width(), (area.minY() - frame.minY()) / frame.height(),
                    area.width() / frame.width(), area.height() / frame.height());
    readRegion(target, unit, checkMargin, [next](const HysteresisMaskTracker::ScannedArea&) { next(); }, next);
}

void AutoRedactionController::decideUndecided(const DisplayTarget& target, std::function<void()> next) {
    m_undecided.removeIf([&](QHash<QUuid, std::uint32_t>::iterator it) {
        return std::none_of(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const auto& t) { return t.id == it.key(); });
    });
    std::vector<Rect> areas;
    for (const auto& t : m_tracker.tracked)
        if (t.displayID == target.displayID && m_undecided.contains(t.id)) areas.push_back(t.rect);
    if (areas.empty()) {
        next();
        return;
    }
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    ++m_scansInFlight;
    notify();
    readingStarted();
    m_scanner->readWhole(target, std::move(areas), SensitiveDetector(m_config), [self, generation, target, next](RegionScanResult result) {
        if (!self || !self->readingDone(generation, result.error, next)) return;
        AutoRedactionController& c = *self;
        const std::set<QUuid> seen = c.applyHits(result.hits, {}, result.frameSerial, Reading::deciding, result.unsettled);
        std::vector<HysteresisMaskTracker::Tracked> lost;
        for (const auto& t : c.m_tracker.tracked)
            if (t.displayID == target.displayID && c.m_undecided.contains(t.id) && !seen.contains(t.id)) lost.push_back(t);
        c.m_undecided.removeIf([&](QHash<QUuid, std::uint32_t>::iterator it) { return it.value() == target.displayID; });
        // Not found by the region reading nor by the whole reading: the text is gone from there.
        // Remembered in case the same pixels come back.
        std::vector<QUuid> dropped;
        for (const auto& t : lost) c.retire(t);
        c.trimGone(dropped);
        if (!dropped.empty()) c.m_scanner->dropPatches(std::move(dropped));
        c.m_lastError.reset();
        c.m_lastScanHitCount = int(c.m_tracker.tracked.size());
        c.notify();
        next();
    });
}

}  // namespace qv
