#include "PrivacyMaskEngine/AutoRedactionController.h"

#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "QuillvaneModels/Logging.h"

#include <QPointer>

#include <algorithm>

namespace qv {

namespace {
constexpr double kStillThreshold = 0.008;
constexpr double kSettleInterval = 0.18;
}  // namespace

AutoRedactionController::AutoRedactionController(MaskOverlayManager& manager, platform::PlatformServices services,
                                                 std::unique_ptr<ScreenCaptureScanner> scanner,
                                                 std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_manager(manager),
      m_services(std::move(services)),
      m_clock(std::move(clock)),
      m_scanner(scanner ? std::move(scanner) : std::make_unique<ScreenCaptureScanner>(m_services.capture)) {}

AutoRedactionController::~AutoRedactionController() {
    ++m_generation;
    m_liveTimer.reset();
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
    m_livePassRunning = false;
    m_activationTimer.reset();
    m_rescanWhenIdle = false;
    QObject::disconnect(m_activationConnection);
    QObject::disconnect(m_screenConnection);
    m_tracker.reset();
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

void AutoRedactionController::scanNow(std::function<void(std::optional<int>)> done) {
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
            c.m_lastError = result.error->description;
            qCCritical(lcAutoRedaction, "scan failed: %s", qUtf8Printable(result.error->description));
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
        c.applyHits(result.hits, areas);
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
    m_scanner->invalidateCache();
}

// --- Live guard -------------------------------------------------------------------------------

void AutoRedactionController::runLivePass() {
    if (m_mode != AutoRedactionMode::liveGuard || m_livePassRunning) return;
    m_livePassRunning = true;
    m_passSawMotion = false;
    liveStep(displayTargets(), 0);
}

void AutoRedactionController::liveStep(QList<DisplayTarget> targets, int index) {
    if (m_mode != AutoRedactionMode::liveGuard) return;
    if (index >= targets.size()) {
        m_livePassRunning = false;
        // A picture that is still moving is looked at again as soon as it may have settled,
        // so new text is masked sooner; a still screen waits the whole pause.
        if (m_liveTimer) m_liveTimer->start(m_passSawMotion ? settlePause : livePause, false);
        return;
    }
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    liveTick(targets[index], [self, generation, targets, index] {
        if (self && generation == self->m_generation) self->liveStep(targets, index + 1);
    });
}

void AutoRedactionController::liveError(const ScannerError& error) {
    if (m_lastError != error.description) {
        m_lastError = error.description;
        notify();
    }
}

bool AutoRedactionController::missPendingIn(const HysteresisMaskTracker::ScannedArea& area) const {
    return std::any_of(m_tracker.tracked.begin(), m_tracker.tracked.end(), [&](const HysteresisMaskTracker::Tracked& t) {
        return t.displayID == area.displayID && t.missCount > 0 && area.rect.contains(Point{t.rect.midX(), t.rect.midY()});
    });
}

void AutoRedactionController::liveTick(const DisplayTarget& target, std::function<void()> next) {
    QPointer<AutoRedactionController> self(this);
    const int generation = m_generation;
    m_scanner->fingerprint(target, [self, generation, target, next](FingerprintResult shot) {
        if (!self || generation != self->m_generation) return;
        AutoRedactionController& c = *self;
        if (shot.error) {
            c.liveError(*shot.error);
            next();
            return;
        }
        if (!shot.fingerprint) {
            next();
            return;
        }
        ChangeGate gate = c.m_gates.value(target.displayID, ChangeGate(kStillThreshold, kSettleInterval));
        const std::optional<FrameFingerprint> remembered = gate.lastScannedFingerprint;
        const ChangeGate::Decision decision = gate.evaluate(*shot.fingerprint, c.now());
        c.m_gates.insert(target.displayID, gate);
        if (decision == ChangeGate::Decision::waitForStability) c.m_passSawMotion = true;
        if (decision != ChangeGate::Decision::scan) {
            next();
            return;
        }
        ++c.m_scansInFlight;
        c.notify();
        std::optional<Rect> region;
        if (remembered) region = shot.fingerprint->changedRegion(*remembered, tileThreshold);
        const FrameFingerprint fingerprint = *shot.fingerprint;
        c.m_scanner->scan(target, region, SensitiveDetector(c.m_config), regionMargin,
                          [self, generation, target, fingerprint, next](RegionScanResult result) {
            if (!self) return;
            AutoRedactionController& c = *self;
            --c.m_scansInFlight;
            if (generation != c.m_generation) {
                c.notify();
                return;
            }
            if (result.error) {
                c.liveError(*result.error);
                next();
                return;
            }
            const HysteresisMaskTracker::ScannedArea area{target.displayID, result.scanned};
            c.applyHits(result.hits, {area});
            c.m_lastError.reset();
            // A mask whose text was missed once is confirmed or removed only by another look at
            // the same picture: leave the gate unmarked so the next pass scans it again.
            if (!c.missPendingIn(area)) {
                auto it = c.m_gates.find(target.displayID);
                if (it != c.m_gates.end()) it->markScanned(fingerprint);
            }
            next();
        });
    });
}

void AutoRedactionController::applyHits(const std::vector<SensitiveHit>& hits,
                                        const std::vector<HysteresisMaskTracker::ScannedArea>& scanned) {
    m_tracker.refreshRects(m_manager.currentRects(MaskSource::autoOCR));
    const HysteresisMaskTracker::Update update = m_tracker.update(hits, scanned, now());
    // One pass over the manager: one window list for all anchors, one change notice.
    m_manager.beginBatch();
    for (const auto& item : update.added)
        m_manager.addAuto(item.id, item.rect, item.category, item.fingerprint, m_style);
    for (const auto& item : update.moved) m_manager.moveAuto(item.id, item.rect);
    for (const QUuid& id : update.removed) m_manager.remove(id);
    m_manager.endBatch();
    QSet<QUuid> shown;
    for (const PrivacyMask& m : m_manager.masks())
        if (m.source == MaskSource::autoOCR) shown.insert(m.id);
    std::vector<QUuid> orphans;
    for (const auto& t : m_tracker.tracked)
        if (!shown.contains(t.id)) orphans.push_back(t.id);
    for (const QUuid& id : orphans) m_tracker.remove(id);
    m_lastScanAt = now();
    m_lastScanHitCount = int(m_tracker.tracked.size());
    notify();
}

}  // namespace qv
