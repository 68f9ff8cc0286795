#include "PrivacyMaskEngine/AutoRedactionController.h"

#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "QuillvaneModels/Logging.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace qv {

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
