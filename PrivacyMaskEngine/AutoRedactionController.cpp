#include "PrivacyMaskEngine/AutoRedactionController.h"

#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "QuillvaneModels/Logging.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace qv {

namespace {
constexpr double kStillThreshold = 0.008;
// A change must have gone on this long before it is read. A little under watchPause: while
// masks are watched, one look that finds the picture as the look before saw it is enough
// (a terminal's new line is read a look sooner); otherwise the next pass after a change comes
// settlePause later anyway.
constexpr double kSettleInterval = 0.09;
}  // namespace

AutoRedactionController::AutoRedactionController(MaskOverlayManager& manager, platform::PlatformServices services,
                                                 std::unique_ptr<ScreenCaptureScanner> scanner,
                                                 std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_manager(manager),
      m_services(std::move(services)),
      m_clock(std::move(clock)),
      m_scanner(scanner ? std::move(scanner) : std::make_unique<ScreenCaptureScanner>(m_services.capture, m_services.recognition)) {
    QPointer<AutoRedactionController> self(this);
    m_manager.onAutoRemoved = [self](const QUuid& id) {
        if (self) self->forgetRemoved(id);
    };
}

AutoRedactionController::~AutoRedactionController() {
    ++m_generation;
    m_liveTimer.reset();
    m_watchTimer.reset();
    m_activationTimer.reset();
    QObject::disconnect(m_activationConnection);
    QObject::disconnect(m_screenConnection);
}

Date AutoRedactionController::now() const { return m_clock ? m_clock->now() : qv::now(); }

void AutoRedactionController::notify() {
    if (onStateChange) onStateChange();
}

void AutoRedactionController::setConfig(const SensitiveDetectionConfig& config) {
    std::set<QString> ignored = m_config.ignoredFingerprints;
    m_config = config;
    m_config.ignoredFingerprints.insert(ignored.begin(), ignored.end());
}

QList<DisplayTarget> AutoRedactionController::displayTargets() const {
    QList<DisplayTarget> out;
    if (!m_services.screens) return out;
    for (const platform::DisplayInfo& d : m_services.screens->displays())
        out.append(DisplayTarget{d.id, d.frame, d.backingScale});
    return out;
}

bool AutoRedactionController::isBetweenPasses() const {
    return m_mode == AutoRedactionMode::liveGuard && m_liveTimer && m_liveTimer->isActive() && !m_livePassRunning;
}

void AutoRedactionController::start(AutoRedactionMode mode, const SensitiveDetectionConfig& config,
                                    RedactionStyle style) {
    stop();
    setConfig(config);
    m_style = style;
    m_mode = mode;
    if (mode == AutoRedactionMode::off) return;

    QPointer<AutoRedactionController> self(this);
    if (m_services.screens)
        m_screenConnection = connect(m_services.screens.get(), &platform::Screens::changed, this, [self] {
            if (self) self->screensChanged();
        });
    if (mode == AutoRedactionMode::liveGuard) {
        m_tracker = HysteresisMaskTracker(1.2, 2, 0.35);
        if (m_services.windows)
            m_activationConnection = connect(m_services.windows.get(), &platform::Windows::activeWindowChanged, this,
                                             [self](std::uint32_t, platform::ProcessId) {
                                                 if (self) self->activeWindowChanged();
                                             });
        if (m_services.timers) {
            m_liveTimer = m_services.timers->create([self] {
                if (self) self->runLivePass();
            });
            m_liveTimer->start(0, false);  // the first pass, from the event loop
        }
    } else {
        m_tracker = HysteresisMaskTracker(0, 1, 0.35);
        if (m_services.windows)
            m_activationConnection = connect(m_services.windows.get(), &platform::Windows::activeProcessChanged, this,
                                             [self](platform::ProcessId) {
                                                 if (self) self->scheduleActivationScan();
                                             });
        scanNow();
    }
    notify();
}

void AutoRedactionController::stop() {
    ++m_generation;
    m_liveTimer.reset();
    m_watchTimer.reset();
    m_liveReading = false;
    m_sideLookInFlight = false;
    m_whileReading = {};
    m_windowSwitched = false;
    m_passAfterSwitch = false;
    m_readRaised = false;
    m_livePassRunning = false;
    m_activationTimer.reset();
    m_rescanWhenIdle = false;
    QObject::disconnect(m_activationConnection);
    QObject::disconnect(m_screenConnection);
    m_tracker.reset();
    m_unsure.clear();
    m_gone.clear();
    m_undecided.clear();
    m_regionReads.clear();
    m_gates.clear();
    // The pixels kept for comparing readings are not kept past the scanning.
    if (m_scanner) m_scanner->forgetReadings();
    m_manager.removeAll(MaskSource::autoOCR);
    m_mode = AutoRedactionMode::off;
    m_lastError.reset();
    notify();
}

void AutoRedactionController::updateStyle(RedactionStyle style) {
    m_style = style;
    m_manager.setStyleForAll(MaskSource::autoOCR, style);
}

void AutoRedactionController::ignore(const QStringList& fingerprints) {
    for (const QString& f : fingerprints) m_config.ignoredFingerprints.insert(f);
}

void AutoRedactionController::prepareRecognition() {
    if (m_recognitionPrepared) return;
    m_recognitionPrepared = true;
    m_scanner->prepare();
}

void AutoRedactionController::scanNow(std::function<void(std::optional<int>)> done, bool afresh) {
    QPointer<AutoRedactionController> self(this);
    if (isScanning()) {
        const int count = m_lastScanHitCount;
        if (done) QMetaObject::invokeMethod(this, [done, count] { done(count); }, Qt::QueuedConnection);
        return;
    }
    ++m_scansInFlight;
    notify();
    const QList<DisplayTarget> targets = displayTargets();
    const int generation = m_generation;
    if (afresh) m_scanner->readAfresh();
    m_scanner->scan(targets, SensitiveDetector(m_config), [self, targets, generation, done](ScanResult result) {
        if (!self) return;
        AutoRedactionController& c = *self;
        --c.m_scansInFlight;
        if (generation != c.m_generation) {
            // Begun before the latest stop(): its hits would bring back masks the user turned off.
            c.notify();
            if (done) done(std::nullopt);
            c.scanEnded();
            return;
        }
        if (result.error) {
            c.m_lastError = result.error;
            qCCritical(lcAutoRedaction, "scan failed: %s", qUtf8Printable(describe(*result.error)));
            c.notify();
            if (done) done(std::nullopt);
            c.scanEnded();
            return;
        }
        if (c.m_mode == AutoRedactionMode::off) {
            c.m_tracker.gracePeriod = 0;
            c.m_tracker.missesBeforeRemoval = 1;
        }
        std::vector<HysteresisMaskTracker::ScannedArea> areas;
        for (const DisplayTarget& t : targets) areas.push_back({t.displayID, t.frame});
        c.applyHits(result.hits, areas, result.frameSerial, Reading::whole, result.unsettled);
        c.m_lastError.reset();
        c.notify();
        if (done) done(int(result.hits.size()));
        c.scanEnded();
    });
}

void AutoRedactionController::scanEnded() {
    // An activation that fell due during a scan gets a scan of its own, with a capture taken
    // after the switch.
    if (m_rescanWhenIdle && !isScanning()) {
        m_rescanWhenIdle = false;
        if (m_mode == AutoRedactionMode::onDemand) scanNow();
    }
}

void AutoRedactionController::scheduleActivationScan() {
    if (m_mode != AutoRedactionMode::onDemand || !m_services.timers) return;
    if (!m_activationTimer) {
        QPointer<AutoRedactionController> self(this);
        m_activationTimer = m_services.timers->create([self] {
            if (self) self->activationScanDue();
        });
    }
    m_activationTimer->start(activationDelay, false);  // a burst of switches: one scan after the last
}

void AutoRedactionController::activationScanDue() {
    if (m_mode != AutoRedactionMode::onDemand) return;
    if (isScanning()) {
        m_rescanWhenIdle = true;
        return;
    }
    scanNow();
}

void AutoRedactionController::screensChanged() {
    m_gates.clear();
    m_regionReads.clear();
    m_scanner->invalidateCache();
}

// --- Live guard -------------------------------------------------------------------------------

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

void AutoRedactionController::liveTick(const DisplayTarget& target, std::function<void()> next) {
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    // Where each mask's text is expected now: where its mask is (a pinned mask follows its window).
    m_tracker.refreshRects(m_manager.currentRects(MaskSource::autoOCR));
    std::vector<TextPatches::Place> gone;
    for (const auto& t : m_gone)
        if (t.displayID == target.displayID) gone.push_back({t.id, t.rect});
    m_scanner->look(target, placesOn(target.displayID), std::move(gone), [self, generation, target, next](LookResult shot) {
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
        std::vector<TextPatches::Place> gone;
        for (const auto& t : m_gone)
            if (t.displayID == target.displayID) gone.push_back({t.id, t.rect});
        m_scanner->look(target, placesOn(target.displayID), std::move(gone), [self, generation, target, pending](LookResult shot) {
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

std::set<QUuid> AutoRedactionController::applyHits(const std::vector<SensitiveHit>& hits,
                                                   const std::vector<HysteresisMaskTracker::ScannedArea>& scanned,
                                                   int frameSerial, Reading reading, const std::vector<Rect>& unsettled) {
    // Hits are matched against the masks where the mask manager shows them now (the user may
    // have moved one, a pinned one follows its window).
    m_tracker.refreshRects(m_manager.currentRects(MaskSource::autoOCR));
    const WhileReading since = std::exchange(m_whileReading, {});
    const Date at = now();
    HysteresisMaskTracker::Update update = trackHits(hits, scanned, reading, since, at);
    std::vector<QUuid> dropped(update.removed.begin(), update.removed.end());
    // One pass over the manager: one window list for all anchors, one change notice.
    m_manager.beginBatch();
    showUpdate(update, since);
    retireStrays(update, scanned, since, reading);
    // Text whose pixels changed while it was read, other than by a scroll: its mask stands where
    // the text was read and its place is read again at once (unless a look has since found the
    // text's own pixels and moved the mask there).
    for (const auto& t : m_tracker.tracked)
        if (update.seen.contains(t.id) && !since.moved.contains(t.id) &&
            std::any_of(unsettled.begin(), unsettled.end(), [&](const Rect& r) { return r.intersects(t.rect); }))
            m_unsure.insert(t.id);
    trimGone(dropped);
    m_manager.endBatch();
    keepPixelsOfSeen(update, since, frameSerial);
    if (!dropped.empty()) m_scanner->dropPatches(std::move(dropped));
    // A reading that found a mask's text again settles it.
    for (const QUuid& id : update.seen) m_undecided.remove(id);
    for (const QUuid& id : update.removed) m_undecided.remove(id);
    m_lastScanAt = at;
    m_lastScanHitCount = int(m_tracker.tracked.size());
    notify();
    return update.seen;
}

HysteresisMaskTracker::Update AutoRedactionController::trackHits(const std::vector<SensitiveHit>& hits,
                                                                 const std::vector<HysteresisMaskTracker::ScannedArea>& scanned,
                                                                 Reading reading, const WhileReading& since, Date at) {
    // Masks that a look moved after this reading's capture was taken are matched with its hits
    // where the reading saw their text, and then stay where their text is now.
    const QHash<QUuid, Rect> shownNow = since.moved.isEmpty() ? QHash<QUuid, Rect>{} : m_manager.currentRects(MaskSource::autoOCR);
    for (auto& t : m_tracker.tracked)
        if (since.moved.contains(t.id)) t.rect = since.moved.value(t.id);
    const std::vector<HysteresisMaskTracker::Tracked> before =
        reading == Reading::region ? m_tracker.tracked : std::vector<HysteresisMaskTracker::Tracked>{};
    HysteresisMaskTracker::Update update = m_tracker.update(hits, scanned, at);
    // A region reading takes no mask away: the masks it would have removed stay, undecided.
    if (reading == Reading::region) {
        for (const QUuid& id : update.removed) {
            const auto it = std::find_if(before.begin(), before.end(), [&](const auto& t) { return t.id == id; });
            if (it == before.end()) continue;
            HysteresisMaskTracker::Tracked kept = *it;
            kept.missCount = std::max(kept.missCount + 1, m_tracker.missesBeforeRemoval);
            m_tracker.tracked.push_back(kept);
            m_undecided.insert(id, kept.displayID);
        }
        update.removed.clear();
    }
    for (auto& t : m_tracker.tracked)
        if (since.moved.contains(t.id) && shownNow.contains(t.id)) t.rect = shownNow.value(t.id);
    dropStaleAdditions(update, since, at);
    return update;
}

void AutoRedactionController::dropStaleAdditions(HysteresisMaskTracker::Update& update, const WhileReading& since, Date at) {
    // The reading's picture may also have been taken after the move: then it found the text
    // where the look already took the mask, further than the tracker matches the same text from
    // the old place. That hit is the moved mask's too, not a new mask over it.
    std::erase_if(update.added, [&](const HysteresisMaskTracker::Tracked& added) {
        const auto owner = std::find_if(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const auto& t) {
            return t.id != added.id && since.moved.contains(t.id) && !update.seen.contains(t.id) && t.displayID == added.displayID &&
                   t.fingerprint == added.fingerprint && t.rect.intersects(added.rect);
        });
        if (owner != m_tracker.tracked.end()) {
            owner->lastSeen = at;
            owner->missCount = 0;
            update.seen.erase(added.id);
            update.seen.insert(owner->id);
            m_tracker.remove(added.id);
            return true;
        }
        // Text a look saw scroll out of its window, found by this reading at its place before
        // the scroll: that place holds other content now (read at the next pass, as it changed).
        const bool stale = std::any_of(since.out.begin(), since.out.end(), [&](const ScrolledOut& o) {
            return o.displayID == added.displayID && o.fingerprint == added.fingerprint && o.rect.intersects(added.rect);
        });
        if (!stale) return false;
        update.seen.erase(added.id);
        m_tracker.remove(added.id);
        return true;
    });
}

void AutoRedactionController::showUpdate(const HysteresisMaskTracker::Update& update, const WhileReading& since) {
    for (const auto& item : update.added)
        m_manager.addAuto(item.id, item.rect, item.category, item.fingerprint, m_style);
    for (const auto& item : update.moved)
        if (!since.moved.contains(item.id)) m_manager.moveAuto(item.id, item.rect);
    for (const QUuid& id : update.removed) m_manager.remove(id);
}

void AutoRedactionController::retireStrays(const HysteresisMaskTracker::Update& update,
                                           const std::vector<HysteresisMaskTracker::ScannedArea>& scanned,
                                           const WhileReading& since, Reading reading) {
    // A mask whose pixels changed and whose text this reading did not find where it looked is
    // over other content now: it goes at once, and is remembered in case the same pixels come
    // back (a window raised again).
    auto looked = [&](const HysteresisMaskTracker::Tracked& t) {
        return std::any_of(scanned.begin(), scanned.end(), [&](const auto& a) {
            return a.displayID == t.displayID && a.rect.contains(Point{t.rect.midX(), t.rect.midY()});
        });
    };
    // The same text found elsewhere by this reading, and given a new mask there, while its old
    // mask's place was read and the text not found in it: the text moved (a scroll the look did
    // not see, its capture taken before the program redrew); the new mask covers it, the old one
    // is over other content.
    auto movedAway = [&](const HysteresisMaskTracker::Tracked& t) {
        return std::any_of(update.added.begin(), update.added.end(), [&](const auto& a) {
            return a.id != t.id && a.displayID == t.displayID && a.fingerprint == t.fingerprint;
        });
    };
    std::vector<HysteresisMaskTracker::Tracked> stray;
    for (const auto& t : m_tracker.tracked) {
        if (!m_unsure.contains(t.id)) {
            if (!update.seen.contains(t.id) && t.missCount > 0 && looked(t) && movedAway(t)) stray.push_back(t);
            continue;
        }
        if (update.seen.contains(t.id)) {
            if (!since.changed.contains(t.id)) m_unsure.remove(t.id);
        } else if (t.missCount > 0 && looked(t)) stray.push_back(t);
    }
    for (const auto& t : stray) {
        m_unsure.remove(t.id);
        if (reading == Reading::region) m_undecided.insert(t.id, t.displayID);
        else retire(t);
    }
}

void AutoRedactionController::keepPixelsOfSeen(const HysteresisMaskTracker::Update& update, const WhileReading& since,
                                               int frameSerial) {
    // The pixels under the text this reading found are kept, to check it on every pass: those
    // under its mask as shown (a panel's frame is whole points), where later checks look.
    if (frameSerial == 0) return;
    const QHash<QUuid, Rect> shownRects = m_manager.currentRects(MaskSource::autoOCR);
    std::map<std::uint32_t, std::vector<TextPatches::Place>> read;
    for (const auto& t : m_tracker.tracked)
        if (update.seen.contains(t.id) && !since.moved.contains(t.id))
            read[t.displayID].push_back({t.id, shownRects.value(t.id, t.rect)});
    for (auto& [display, places] : read) m_scanner->keepPatches(display, frameSerial, std::move(places));
}

void AutoRedactionController::retire(const HysteresisMaskTracker::Tracked& t) {
    m_unsure.remove(t.id);
    m_tracker.remove(t.id);
    m_manager.remove(t.id);
    m_gone.push_back(t);
}

void AutoRedactionController::trimGone(std::vector<QUuid>& dropped) {
    while (int(m_gone.size()) > goneLimit) {
        dropped.push_back(m_gone.front().id);
        m_gone.erase(m_gone.begin());
    }
}

void AutoRedactionController::forgetRemoved(const QUuid& id) {
    // Removed by the mask manager on its own (the user closed it, its window went): nothing of
    // it is kept. The masks this controller removes it has already let go of.
    if (std::none_of(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const auto& t) { return t.id == id; })) return;
    m_tracker.remove(id);
    m_unsure.remove(id);
    m_undecided.remove(id);
    m_scanner->dropPatches({id});
    m_lastScanHitCount = int(m_tracker.tracked.size());
    notify();
}

}  // namespace qv
