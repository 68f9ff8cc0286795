#pragma once

// Owns every privacy mask on screen. A mask is a PrivacyMask value shown in a panel of its own
// (PrivacyMaskWindow, level 25) whose content is a MaskContentView. Masks are fixed on screen or
// pinned to another application's window: pinned masks follow their window fifteen times a
// second, hide while it is wholly covered or off screen, and go when its process ends. Masks
// come from the user (addManual) and from auto-redaction (addAuto, moveAuto, remove); they live
// in memory only. Main thread only.

#include "PrivacyMaskEngine/MaskContentView.h"
#include "PrivacyMaskEngine/WindowLocator.h"
#include "Platform/PlatformServices.h"
#include "QuillvaneModels/PrivacyMask.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace qv {

// The panel of one mask: an opaque top-level window whose only child is the mask's view.
class PrivacyMaskWindow : public QWidget {
    Q_OBJECT
public:
    PrivacyMaskWindow(const QUuid& maskID, MaskContentView* view);
    const QUuid maskID;
    MaskContentView* view() const { return m_view; }

private:
    MaskContentView* m_view;
};

class MaskOverlayManager : public QObject {
    Q_OBJECT
public:
    static constexpr double followInterval = 1.0 / 15;
    // The frosted look is refreshed on show, this long after a move or resize, and then at most
    // once per backdropMinimumInterval.
    static constexpr double backdropSettle = 0.2;
    static constexpr double backdropMinimumInterval = 1.0;

    // Needs screens, windows, panels, timers and pointer; capture for the frosted look (without
    // it frosted masks are opaque grey). `clock` times the frosted refreshes (the process clock
    // when null).
    explicit MaskOverlayManager(platform::PlatformServices services, std::shared_ptr<Clock> clock = nullptr,
                                QObject* parent = nullptr);
    ~MaskOverlayManager() override;

    const std::vector<PrivacyMask>& masks() const { return m_masks; }
    bool isPaused() const { return m_isPaused; }

    std::function<void()> onMasksChanged;
    // Called for each automatic mask this manager removes, whoever asked (the user closed it, its
    // window's process ended, removeAll, auto-redaction itself), once it is gone.
    std::function<void(const QUuid&)> onAutoRemoved;
    std::function<void(const QStringList&)> onIgnoreFingerprints;
    // Called after each follow pass (for measuring its regularity).
    std::function<void()> onFollowTick;

    // Changes made between beginBatch() and the matching endBatch() are one pass: the window list
    // is read once for all the anchors, and the follow timer and onMasksChanged are updated once
    // at the end (auto-redaction adds, moves and removes a scan's masks this way).
    void beginBatch();
    void endBatch();

    PrivacyMask addManual(const Rect& rect, RedactionStyle style, bool pinIfPossible);
    void addAuto(const QUuid& id, const Rect& rect, SensitiveCategory category, const QString& fingerprint,
                 RedactionStyle style);
    void moveAuto(const QUuid& id, const Rect& rect);
    void remove(const QUuid& id);
    void removeAll(std::optional<MaskSource> source = std::nullopt);
    void setStyle(RedactionStyle style, const QUuid& id);
    void setStyleForAll(MaskSource source, RedactionStyle style);
    QHash<QUuid, Rect> currentRects(MaskSource source) const;
    int manualCount() const;
    int autoCount() const;
    void setPaused(bool paused);

    // What the view's buttons, the menu and the timer reach (public for the tests that drive them).
    void followTick();
    // The parts of a mask at `rect` (in the panel's coordinates) that this application's own
    // windows (settings, welcome) in front of the target window cover.
    static QRegion ownWindowsOver(const Rect& rect, std::uint32_t windowID, const std::vector<WindowInfo>& list,
                                  std::int32_t own, double primaryHeight);
    void frameCommitted(const QUuid& id, const Rect& frame);
    void cycleStyle(const QUuid& id);
    void togglePin(const QUuid& id);
    void ignoreMaskText(const QUuid& id, const QString& fingerprint);
    // The right-click menu of a mask (nullptr for an unknown id); the caller owns it.
    QMenu* buildContextMenu(const QUuid& id);

    PrivacyMaskWindow* window(const QUuid& id) const { return m_windows.value(id); }
    MaskContentView* view(const QUuid& id) const { return m_views.value(id); }
    bool isHiddenByFollow(const QUuid& id) const { return m_hiddenByFollow.contains(id); }
    bool isFollowing() const { return m_followTimer != nullptr; }
    // Refreshes of the frosted look asked of the capture so far (for tests and benchmarks).
    int backdropRequestCount() const { return m_backdropRequests; }
    // Display captures taken for them: the refreshes that fall due together share one capture
    // per display.
    int backdropCaptureCount() const { return m_backdropCaptures->load(); }

    // The anchor that pins a rectangle to the window under its centre, if there is one.
    std::optional<MaskAnchor> windowPinnedAnchor(const Rect& rect) const;

private:
    struct Backdrop;

    MaskAnchor anchorFor(const Rect& rect) const;
    double primaryHeight() const;
    void present(const PrivacyMask& mask, const Rect& rect);
    void wireViewCallbacks(const QUuid& id, MaskContentView* view);
    void updateFollowTimer();
    void setPanelFrame(const QUuid& id, const Rect& frame);
    void orderFront(PrivacyMaskWindow* window);
    void showContextMenu(const QUuid& id, QPoint globalQtPosition);
    void dropPanel(const QUuid& id);
    PrivacyMask* find(const QUuid& id);
    void scheduleBackdrop(const QUuid& id, double delay);
    void refreshBackdrop(const QUuid& id);
    void flushBackdrops();
    void changed();
    const std::vector<WindowInfo>& batchWindows() const;

    platform::PlatformServices m_services;
    std::shared_ptr<Clock> m_clock;
    // Every mask on screen, drawn and automatic: the one record of where each is and how it
    // looks. Automatic masks are added, moved and removed here only by AutoRedactionController;
    // what text each stands for is its tracker's.
    std::vector<PrivacyMask> m_masks;
    bool m_isPaused = false;
    QHash<QUuid, PrivacyMaskWindow*> m_windows;
    QHash<QUuid, MaskContentView*> m_views;
    QSet<QUuid> m_hiddenByFollow;
    std::unique_ptr<platform::Timer> m_followTimer;
    QHash<QUuid, std::shared_ptr<Backdrop>> m_backdrops;
    int m_backdropRequests = 0;
    std::shared_ptr<std::atomic<int>> m_backdropCaptures = std::make_shared<std::atomic<int>>(0);
    QList<QUuid> m_dueBackdrops;  // refreshes waiting for the next shared capture
    bool m_flushPosted = false;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
    mutable std::optional<std::vector<WindowInfo>> m_batchWindows;
};

}  // namespace qv
