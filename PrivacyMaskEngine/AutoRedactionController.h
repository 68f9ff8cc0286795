#pragma once

// Turns screen text into automatic masks. Owns one ScreenCaptureScanner, one
// HysteresisMaskTracker and a ChangeGate per display, and drives the MaskOverlayManager it is
// given: adds, moves and removes masks of source autoOCR, never manual ones. Modes: off (scans
// only when asked), onDemand (one scan at start, one 0.4 s after another application comes to
// the front, plus scans asked for) and liveGuard (a loop over the displays that rescans only
// what changed, then pauses 0.5 s, or 0.2 s while a picture is still settling).
//
// Main thread only; it never waits. The scanner reads on its own thread, one operation at a
// time, and looks on another; every result comes back queued. The live loop keeps at most one
// operation in flight and queues nothing: the next pass starts 0.5 s after the last result of a
// pass came back, so a scan slower than the loop only stretches the loop, and whatever changed
// meanwhile is caught by the next fingerprint. While a live reading is under way, one look at a
// time checks the masks' text (every 0.1 s), so masks follow text that scrolls meanwhile. Results
// of work begun before the latest stop() are dropped.

#include "PrivacyMaskEngine/ChangeGate.h"
#include "PrivacyMaskEngine/HysteresisMaskTracker.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "Platform/PlatformServices.h"
#include "QuillvaneModels/CurtainStyle.h"
#include "QuillvaneModels/PrivacyMask.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>

#include <set>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class MaskOverlayManager;

class AutoRedactionController : public QObject {
    Q_OBJECT
public:
    static constexpr double activationDelay = 0.4;  // seconds after an application came to the front
    static constexpr double livePause = 0.5;        // seconds between live passes
    static constexpr double settlePause = 0.2;      // after a pass that saw a picture still moving
    // Between passes while automatic masks are shown or remembered: each pass checks, without
    // reading, that their text is still under them (and follows it when it scrolled).
    static constexpr double watchPause = 0.1;
    static constexpr double checkMargin = 8;        // points around masks whose text must be read again
    static constexpr int goneLimit = 256;           // masks that went and are remembered, per controller
    static constexpr double regionMargin = 32;      // points around a changed region
    static constexpr double tileThreshold = 0.06;
    // Once nothing that region readings read has changed for this long, the windows they read
    // are read once more whole, as a whole-display scan reads them (each window on its own, in
    // its own layout), and what that finds is added: a region reading can miss a line that the
    // whole window gives.
    static constexpr double wholeReadDelay = 2.0;
    // A window that keeps changing (a terminal printing a line a second) is never left alone
    // that long: once its first region reading not yet followed by a whole one is this old, it
    // is read whole all the same, whatever the picture does, the oldest such area first.
    static constexpr double wholeReadLimit = 4.0;

    // `scanner` null: a scanner on services.capture with services.recognition.
    AutoRedactionController(MaskOverlayManager& manager, platform::PlatformServices services,
                            std::unique_ptr<ScreenCaptureScanner> scanner = nullptr,
                            std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~AutoRedactionController() override;

    AutoRedactionMode mode() const { return m_mode; }
    // True while any scan (one-shot or live region scan) is in flight.
    bool isScanning() const { return m_scansInFlight > 0; }
    int scansInFlight() const { return m_scansInFlight; }
    // Why the last scan failed (none after a good one); errorDescription() puts it into words.
    std::optional<ScreenCaptureError> lastError() const { return m_lastError; }
    std::optional<Date> lastScanAt() const { return m_lastScanAt; }
    int lastScanHitCount() const { return m_lastScanHitCount; }

    std::function<void()> onStateChange;

    // Detection settings; takes effect at the next scan. The fingerprints the user chose to
    // ignore stay ignored until the application quits, whatever config is handed in later.
    const SensitiveDetectionConfig& config() const { return m_config; }
    void setConfig(const SensitiveDetectionConfig& config);
    RedactionStyle style() const { return m_style; }
    void setStyle(RedactionStyle style) { m_style = style; }  // new masks only; see updateStyle

    void start(AutoRedactionMode mode, const SensitiveDetectionConfig& config, RedactionStyle style);
    void stop();
    // One scan of every display. `done` (queued, on the main thread) gets the number of hits the
    // scan found, or nothing when it failed (see lastError) or was overtaken by stop(). While
    // another scan runs, it gets lastScanHitCount without scanning. `afresh`: every line is read
    // again, none taken from earlier readings (the user asked for this scan).
    void scanNow(std::function<void(std::optional<int>)> done = {}, bool afresh = false);
    // Loads the recognition models on the scanner's thread now, so that the first scan does not
    // wait for them (at launch, or when a profile with auto-redaction is chosen). Once.
    void prepareRecognition();
    void updateStyle(RedactionStyle style);
    void ignore(const QStringList& fingerprints);

    QList<DisplayTarget> displayTargets() const;
    const HysteresisMaskTracker& tracker() const { return m_tracker; }
    const QHash<std::uint32_t, ChangeGate>& gates() const { return m_gates; }
    // Live guard: whether the loop is in its pause between passes (nothing in flight).
    bool isBetweenPasses() const;

private:
    // What kind of reading hits come from. A whole-display scan decides about every mask in what
    // it read. A region reading reads a crop in its own way and can miss text a whole reading
    // finds: a mask it does not find again is kept, undecided, until a whole reading of its place
    // (`deciding`) has looked for its text too.
    enum class Reading { whole, region, deciding };
    // `frameSerial`: the scanner's capture the hits were read from (0: none to keep pixels from).
    // `unsettled`: the reading's hits whose pixels changed while it ran (ScanResult). Returns the
    // masks a hit matched.
    std::set<QUuid> applyHits(const std::vector<SensitiveHit>& hits,
                              const std::vector<HysteresisMaskTracker::ScannedArea>& scanned, int frameSerial = 0,
                              Reading reading = Reading::whole, const std::vector<Rect>& unsettled = {});
    struct ScrolledOut {
        std::uint32_t displayID = 0;
        QString fingerprint;
        Rect rect;  // where its text was when the reading began
    };
    // What the looks saw while a live reading was under way (its capture predates them).
    struct WhileReading {
        QHash<QUuid, Rect> moved;       // masks they moved: where each was when the reading began
        QSet<QUuid> changed;            // masks they found changed
        QHash<QUuid, ScrolledOut> out;  // masks they saw scroll out, gone
    };
    // The steps of applyHits: the tracker's update for the hits (a region reading removing
    // nothing, hits of text looks moved or saw scroll out folded in) ...
    HysteresisMaskTracker::Update trackHits(const std::vector<SensitiveHit>& hits,
                                            const std::vector<HysteresisMaskTracker::ScannedArea>& scanned,
                                            Reading reading, const WhileReading& since, Date at);
    void dropStaleAdditions(HysteresisMaskTracker::Update& update, const WhileReading& since, Date at);
    // ... shown by the mask manager ...
    void showUpdate(const HysteresisMaskTracker::Update& update, const WhileReading& since);
    // ... masks over other content now retired (a region reading leaves them undecided) ...
    void retireStrays(const HysteresisMaskTracker::Update& update,
                      const std::vector<HysteresisMaskTracker::ScannedArea>& scanned, const WhileReading& since,
                      Reading reading);
    // ... and the pixels under the text found kept by the scanner.
    void keepPixelsOfSeen(const HysteresisMaskTracker::Update& update, const WhileReading& since, int frameSerial);
    // A mask whose text went: removed, remembered in m_gone in case the same pixels come back.
    void retire(const HysteresisMaskTracker::Tracked& t);
    // Forgets the oldest masks remembered past goneLimit; their ids join `dropped`.
    void trimGone(std::vector<QUuid>& dropped);
    // The mask manager removed an automatic mask (whoever asked).
    void forgetRemoved(const QUuid& id);
    // Reads whole the windows under the display's undecided masks; those whose text it does not
    // find go, then `next`.
    void decideUndecided(const DisplayTarget& target, std::function<void()> next);
    void applyLook(const DisplayTarget& target, const LookResult& look);
    // While a live reading is under way, the masks' text is still looked at every watchPause
    // (on the scanner's looking thread): masks follow text that scrolls meanwhile, and masks of
    // text that is back return. What changed otherwise waits for the next pass.
    void readingStarted();
    void readingEnded();
    // The bookkeeping of a live reading that came back: false when its result is to be dropped
    // (the guard was stopped or started again meanwhile) or was an error (reported; `next` run).
    bool readingDone(int generation, const std::optional<ScreenCaptureError>& error, const std::function<void()>& next);
    void watchDuringReading();
    // The active window's bounds (global coordinates) where they meet the display, if known.
    std::optional<Rect> activeWindowOn(const DisplayTarget& target) const;
    std::vector<Rect> activeWindowFirst(const DisplayTarget& target, std::vector<Rect> regions) const;
    // A window became active (raised, restored, switched to) and its picture has settled: its
    // visible part is read whole before anything else, the way a whole-display scan reads a
    // window, so that its text is masked at the first reading and masks of what it now covers
    // are decided by it; then `next`.
    void readRaisedFirst(const DisplayTarget& target, std::function<void()> next);
    void scanRegions(const DisplayTarget& target, std::vector<std::optional<Rect>> regions, std::size_t index,
                     const FrameFingerprint& fingerprint, bool clean, std::function<void()> next);
    void checkChanged(const DisplayTarget& target, std::function<void()> next);
    // Reads one region of a display for the live guard and applies its hits, then hands the area
    // read to `applied`. A failed reading is reported and goes on with `next`; one begun before
    // the latest stop() ends there.
    void readRegion(const DisplayTarget& target, std::optional<Rect> region, double margin,
                    std::function<void(const HysteresisMaskTracker::ScannedArea&)> applied, std::function<void()> next);
    std::vector<TextPatches::Place> placesOn(std::uint32_t displayID) const;
    // Where the texts whose masks went were last, on the display.
    std::vector<TextPatches::Place> gonePlacesOn(std::uint32_t displayID) const;
    // A region reading read `area` (global coordinates) of the display now.
    void noteRegionRead(std::uint32_t displayID, const Rect& area);
    // Reads whole, once, the oldest area that region readings read and that is due: left alone
    // for wholeReadDelay, or first read by a region reading wholeReadLimit ago however often it
    // was read since. Then goes on with `next`. The area is forgotten only once that reading
    // came back.
    void readWholeWhenDue(const DisplayTarget& target, std::function<void()> next);
    void scheduleActivationScan();
    void activationScanDue();
    void screensChanged();
    void runLivePass();
    // Live guard: another window became active (raised, restored, switched to): look soon.
    void activeWindowChanged();
    void liveStep(QList<DisplayTarget> targets, int index);
    void liveTick(const DisplayTarget& target, std::function<void()> next);
    void liveError(ScreenCaptureError error);
    void scanEnded();
    bool missPendingIn(const HysteresisMaskTracker::ScannedArea& area) const;
    void notify();
    Date now() const;

    MaskOverlayManager& m_manager;
    platform::PlatformServices m_services;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<ScreenCaptureScanner> m_scanner;

    AutoRedactionMode m_mode = AutoRedactionMode::off;
    int m_scansInFlight = 0;
    std::optional<ScreenCaptureError> m_lastError;
    std::optional<Date> m_lastScanAt;
    int m_lastScanHitCount = 0;
    SensitiveDetectionConfig m_config;
    RedactionStyle m_style = RedactionStyle::solidRedaction;
    // Who owns what of an automatic mask, under the mask's id:
    // - the mask manager (m_manager): that it is shown, where and how. Whatever removes one
    //   (the user, its window going) reaches forgetRemoved; where it is, is read from it;
    // - the tracker: what text each shown mask stands for (fingerprint, category, misses). Its
    //   rectangles are only the places hits are matched against, taken from the manager before
    //   each use and moved on screen only through the manager;
    // - the scanner (ScannerCore's TextPatches): the pixels under each mask's text;
    // - this controller: the state of masks in motion (m_unsure, m_undecided, m_whileReading)
    //   and of masks no longer shown (m_gone), which nothing else holds.
    HysteresisMaskTracker m_tracker{1.2, 2, 0.35};
    QHash<std::uint32_t, ChangeGate> m_gates;

    int m_generation = 0;  // bumped by stop(): older results are dropped
    bool m_livePassRunning = false;
    bool m_recognitionPrepared = false;
    bool m_passSawMotion = false;  // some display of this pass waits for its picture to settle
    bool m_windowSwitched = false;  // a window became active since the pass before this one began
    bool m_passAfterSwitch = false;  // this pass began right after a window became active
    bool m_readRaised = false;  // a window became active and has not been read whole since
    bool m_rescanWhenIdle = false;  // an activation scan fell due while a scan was in flight
    // Masks whose pixels changed since their text was read: the next reading of their place
    // decides at once (no grace) whether the text is still there.
    QSet<QUuid> m_unsure;
    // Masks that went because their text was no longer under them (covered, scrolled away):
    // shown again, without reading, when the same pixels come back at the same place.
    std::vector<HysteresisMaskTracker::Tracked> m_gone;
    // Masks a region reading did not find again, by display: kept until a whole reading decides.
    QHash<QUuid, std::uint32_t> m_undecided;
    // Per display, the areas region readings read since they were last read whole (touching
    // areas joined), when a region reading first read there and when one last did.
    struct RegionRead {
        Rect area;
        Date at;     // the latest region reading of it
        Date first;  // the oldest region reading of it: how long it has waited to be read whole
    };
    QHash<std::uint32_t, std::vector<RegionRead>> m_regionReads;
    // A live reading is under way (its capture predates what looks see meanwhile); masks moved
    // by those looks are matched with the reading's hits at the place the reading saw them, and
    // keep the place the looks gave them.
    bool m_liveReading = false;
    bool m_sideLookInFlight = false;
    WhileReading m_whileReading;
    std::unique_ptr<platform::Timer> m_watchTimer;
    std::unique_ptr<platform::Timer> m_liveTimer;
    std::unique_ptr<platform::Timer> m_activationTimer;
    QMetaObject::Connection m_activationConnection;
    QMetaObject::Connection m_screenConnection;
};

}  // namespace qv
