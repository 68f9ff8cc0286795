#include "PrivacyMaskEngine/MaskOverlayManager.h"

#include "PrivacyMaskEngine/FrostedGlass.h"
#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QApplication>
#include <QActionGroup>
#include <QMenu>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

// --- PrivacyMaskWindow ------------------------------------------------------------------------

PrivacyMaskWindow::PrivacyMaskWindow(const QUuid& id, MaskContentView* view) : maskID(id), m_view(view) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->setParent(this);
    layout->addWidget(view);
    setMouseTracking(true);
}

// --- Frosted look -----------------------------------------------------------------------------

struct MaskOverlayManager::Backdrop {
    std::unique_ptr<platform::Timer> timer;
    std::optional<Date> lastRefresh;
    int generation = 0;  // results of older requests are dropped
};

// --- MaskOverlayManager -----------------------------------------------------------------------

MaskOverlayManager::MaskOverlayManager(platform::PlatformServices services, std::shared_ptr<Clock> clock,
                                       QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_clock(std::move(clock)) {}

MaskOverlayManager::~MaskOverlayManager() {
    m_followTimer.reset();
    m_backdrops.clear();
    for (PrivacyMaskWindow* w : std::as_const(m_windows)) delete w;
}

double MaskOverlayManager::primaryHeight() const {
    if (!m_services.screens) return 0;
    const auto primary = m_services.screens->primary();
    return primary ? primary->frame.height() : 0;
}

const std::vector<WindowInfo>& MaskOverlayManager::batchWindows() const {
    if (!m_batchWindows) m_batchWindows = WindowLocator::onScreenWindows(*m_services.windows);
    return *m_batchWindows;
}

void MaskOverlayManager::beginBatch() { ++m_batchDepth; }

void MaskOverlayManager::endBatch() {
    if (m_batchDepth == 0 || --m_batchDepth > 0) return;
    m_batchWindows.reset();
    if (!std::exchange(m_batchChanged, false)) return;
    updateFollowTimer();
    if (onMasksChanged) onMasksChanged();
}

// After a change of the mask list: at once, or once at the end of a batch.
void MaskOverlayManager::changed() {
    if (m_batchDepth > 0) {
        m_batchChanged = true;
        return;
    }
    updateFollowTimer();
    if (onMasksChanged) onMasksChanged();
}

std::optional<MaskAnchor> MaskOverlayManager::windowPinnedAnchor(const Rect& rect) const {
    if (!m_services.windows) return std::nullopt;
    const double h = primaryHeight();
    // One window list for a whole batch of masks.
    std::vector<WindowInfo> fresh;
    if (m_batchDepth == 0) fresh = WindowLocator::onScreenWindows(*m_services.windows);
    const std::vector<WindowInfo>& list = m_batchDepth > 0 ? batchWindows() : fresh;
    const auto top = WindowLocator::topWindow(Point{rect.midX(), rect.midY()}, h, m_services.windows->ownProcess(), list);
    if (!top) return std::nullopt;
    const Rect frame = ScreenGeometry::appKitRectFromCGRect(top->cgBounds, h);
    return MaskAnchor::windowPinned(top->windowID, top->ownerPID, ScreenGeometry::relativeRect(rect, frame));
}

MaskAnchor MaskOverlayManager::anchorFor(const Rect& rect) const {
    if (auto pinned = windowPinnedAnchor(rect)) return *pinned;
    return MaskAnchor::screenFixed(rect);
}

PrivacyMask* MaskOverlayManager::find(const QUuid& id) {
    auto it = std::find_if(m_masks.begin(), m_masks.end(), [&](const PrivacyMask& m) { return m.id == id; });
    return it == m_masks.end() ? nullptr : &*it;
}

void MaskOverlayManager::orderFront(PrivacyMaskWindow* window) {
    window->show();
    if (m_services.panels) m_services.panels->orderFront(window);
    // Shown again: what lies around it may have changed meanwhile.
    const PrivacyMask* mask = find(window->maskID);
    if (mask && mask->style == RedactionStyle::frostedBlur) scheduleBackdrop(window->maskID, 0);
}

void MaskOverlayManager::present(const PrivacyMask& mask, const Rect& rect) {
    m_masks.push_back(mask);
    // The id's hash, stable while the program runs, seeds the mosaic.
    const std::uint64_t seed = std::uint64_t(qHash(mask.id, 0)) * 0x100000001B3ULL ^ std::uint64_t(qHash(mask.id, 1));
    auto* view = new MaskContentView(rect.size, mask.style, mask.source, seed);
    view->setCategoryLabel(mask.category ? std::optional<QString>(SensitiveCategories::shortLabel(*mask.category))
                                         : std::nullopt);
    view->setPinned(mask.anchor.isWindowPinned());
    view->rebuildToolbar();

    auto* window = new PrivacyMaskWindow(mask.id, view);
    window->setObjectName(QStringLiteral("privacy-mask"));
    if (m_services.panels) m_services.panels->setUp(window, {platform::PanelKind::overlay, platform::PanelLevel::mask, false, true});
    // Masks are meant to be seen in shares and recordings: no capture exclusion.
    if (m_services.panels) m_services.panels->setFrame(window, rect);
    else window->resize(int(rect.width()), int(rect.height()));

    wireViewCallbacks(mask.id, view);
    m_windows.insert(mask.id, window);
    m_views.insert(mask.id, view);
    if (!m_isPaused) orderFront(window);
    changed();
}

void MaskOverlayManager::wireViewCallbacks(const QUuid& id, MaskContentView* view) {
    QPointer<MaskOverlayManager> self(this);
    QPointer<MaskContentView> weakView(view);
    view->onFrameCommitted = [self, id](const Rect& r) {
        if (self) self->frameCommitted(id, r);
    };
    view->onMenuRequested = [self, id](QPoint at, MaskContentView*) {
        if (self) self->showContextMenu(id, at);
    };
    view->onStyleCycle = [self, id] {
        if (self) self->cycleStyle(id);
    };
    view->onTogglePin = [self, id] {
        if (self) self->togglePin(id);
    };
    view->onClose = [self, id] {
        // Removing destroys the button that called this: do it once the click is handled.
        if (self) QMetaObject::invokeMethod(self.data(), [self, id] { if (self) self->remove(id); }, Qt::QueuedConnection);
    };
    view->panelFrame = [self, id]() -> std::optional<Rect> {
        if (!self) return std::nullopt;
        PrivacyMaskWindow* w = self->m_windows.value(id);
        if (!w || !self->m_services.panels) return std::nullopt;
        return self->m_services.panels->frame(w);
    };
    view->setPanelFrame = [self, id](const Rect& r) {
        if (self) self->setPanelFrame(id, r);
    };
}

void MaskOverlayManager::setPanelFrame(const QUuid& id, const Rect& frame) {
    PrivacyMaskWindow* w = m_windows.value(id);
    if (!w || !m_services.panels) return;
    if (m_services.panels->frame(w) == frame) return;
    m_services.panels->setFrame(w, frame);
    w->repaint();
    const PrivacyMask* mask = find(id);
    if (mask && mask->style == RedactionStyle::frostedBlur) scheduleBackdrop(id, backdropSettle);
}

PrivacyMask MaskOverlayManager::addManual(const Rect& rect, RedactionStyle style, bool pinIfPossible) {
    PrivacyMask mask;
    mask.id = newUuid();
    mask.source = MaskSource::manual;
    mask.anchor = pinIfPossible ? anchorFor(rect) : MaskAnchor::screenFixed(rect);
    mask.style = style;
    present(mask, rect);
    return mask;
}

void MaskOverlayManager::addAuto(const QUuid& id, const Rect& rect, SensitiveCategory category,
                                 const QString& fingerprint, RedactionStyle style) {
    if (m_windows.contains(id)) {
        moveAuto(id, rect);
        return;
    }
    PrivacyMask mask;
    mask.id = id;
    mask.source = MaskSource::autoOCR;
    mask.anchor = anchorFor(rect);
    mask.style = style;
    mask.category = category;
    mask.fingerprint = fingerprint;
    present(mask, rect);
}

void MaskOverlayManager::moveAuto(const QUuid& id, const Rect& rect) {
    PrivacyMask* mask = find(id);
    if (!mask) return;
    mask->anchor = anchorFor(rect);
    if (MaskContentView* v = m_views.value(id)) {
        const bool pinned = mask->anchor.isWindowPinned();
        if (v->isPinned() != pinned) {
            v->setPinned(pinned);
            v->rebuildToolbar();
        }
    }
    setPanelFrame(id, rect);
    if (m_batchDepth > 0) m_batchChanged = true;
    else updateFollowTimer();
}

void MaskOverlayManager::dropPanel(const QUuid& id) {
    if (PrivacyMaskWindow* w = m_windows.take(id)) {
        w->hide();
        w->close();
        w->deleteLater();
    }
    m_views.remove(id);
    m_hiddenByFollow.remove(id);
    m_backdrops.remove(id);
}

void MaskOverlayManager::remove(const QUuid& id) {
    const PrivacyMask* mask = find(id);
    const bool automatic = mask && mask->source == MaskSource::autoOCR;
    dropPanel(id);
    std::erase_if(m_masks, [&](const PrivacyMask& m) { return m.id == id; });
    changed();
    if (automatic && onAutoRemoved) onAutoRemoved(id);
}

void MaskOverlayManager::removeAll(std::optional<MaskSource> source) {
    auto matches = [&](const PrivacyMask& m) { return !source || m.source == *source; };
    std::vector<QUuid> automatic;
    for (const PrivacyMask& m : m_masks)
        if (matches(m)) {
            dropPanel(m.id);
            if (m.source == MaskSource::autoOCR) automatic.push_back(m.id);
        }
    std::erase_if(m_masks, matches);
    updateFollowTimer();
    if (onMasksChanged) onMasksChanged();
    if (onAutoRemoved)
        for (const QUuid& id : automatic) onAutoRemoved(id);
}

void MaskOverlayManager::setStyle(RedactionStyle style, const QUuid& id) {
    PrivacyMask* mask = find(id);
    if (!mask) return;
    mask->style = style;
    if (MaskContentView* v = m_views.value(id); v && v->style() != style) {
        v->setStyle(style);
        if (style == RedactionStyle::frostedBlur) scheduleBackdrop(id, 0);
    }
    if (onMasksChanged) onMasksChanged();
}

void MaskOverlayManager::setStyleForAll(MaskSource source, RedactionStyle style) {
    std::vector<QUuid> ids;
    for (const PrivacyMask& m : m_masks)
        if (m.source == source) ids.push_back(m.id);
    for (const QUuid& id : ids) setStyle(style, id);
}

void MaskOverlayManager::cycleStyle(const QUuid& id) {
    const PrivacyMask* mask = find(id);
    if (!mask) return;
    const auto& all = RedactionStyles::allCases;
    const auto at = std::find(all.begin(), all.end(), mask->style);
    const std::size_t next = at == all.end() ? 0 : (std::size_t(at - all.begin()) + 1) % all.size();
    setStyle(all[next], id);
}

QHash<QUuid, Rect> MaskOverlayManager::currentRects(MaskSource source) const {
    QHash<QUuid, Rect> out;
    for (const PrivacyMask& m : m_masks) {
        if (m.source != source) continue;
        if (PrivacyMaskWindow* w = m_windows.value(m.id); w && m_services.panels) out.insert(m.id, m_services.panels->frame(w));
    }
    return out;
}

int MaskOverlayManager::manualCount() const {
    return int(std::count_if(m_masks.begin(), m_masks.end(), [](const PrivacyMask& m) { return m.source == MaskSource::manual; }));
}

int MaskOverlayManager::autoCount() const {
    return int(std::count_if(m_masks.begin(), m_masks.end(), [](const PrivacyMask& m) { return m.source == MaskSource::autoOCR; }));
}

void MaskOverlayManager::frameCommitted(const QUuid& id, const Rect& frame) {
    PrivacyMask* mask = find(id);
    if (!mask) return;
    if (mask->anchor.isWindowPinned()) {
        mask->anchor = anchorFor(frame);
        if (MaskContentView* v = m_views.value(id)) {
            v->setPinned(mask->anchor.isWindowPinned());
            v->rebuildToolbar();
        }
        updateFollowTimer();
    } else {
        mask->anchor = MaskAnchor::screenFixed(frame);
    }
}

void MaskOverlayManager::togglePin(const QUuid& id) {
    PrivacyMask* mask = find(id);
    PrivacyMaskWindow* w = m_windows.value(id);
    if (!mask || !w) return;
    const Rect frame = m_services.panels ? m_services.panels->frame(w) : Rect();
    if (mask->anchor.isWindowPinned()) {
        mask->anchor = MaskAnchor::screenFixed(frame);
    } else if (auto pinned = windowPinnedAnchor(frame)) {
        mask->anchor = *pinned;
    } else {
        QApplication::beep();  // nothing below to pin to
    }
    if (MaskContentView* v = m_views.value(id)) {
        v->setPinned(mask->anchor.isWindowPinned());
        v->rebuildToolbar();
    }
    updateFollowTimer();
    if (onMasksChanged) onMasksChanged();
}

void MaskOverlayManager::setPaused(bool paused) {
    m_isPaused = paused;
    for (PrivacyMaskWindow* w : std::as_const(m_windows)) {
        if (paused) w->hide();
        else if (!m_hiddenByFollow.contains(w->maskID)) orderFront(w);
    }
    if (!paused) followTick();
    if (onMasksChanged) onMasksChanged();
}

void MaskOverlayManager::updateFollowTimer() {
    const bool anyPinned = std::any_of(m_masks.begin(), m_masks.end(), [](const PrivacyMask& m) { return m.anchor.isWindowPinned(); });
    if (anyPinned) {
        if (!m_followTimer && m_services.timers) {
            QPointer<MaskOverlayManager> self(this);
            m_followTimer = m_services.timers->create([self] {
                if (self) self->followTick();
            });
            m_followTimer->setPrecise(true);
            m_followTimer->start(followInterval, true);
        }
        return;
    }
    m_followTimer.reset();
    const QSet<QUuid> hidden = m_hiddenByFollow;
    m_hiddenByFollow.clear();
    if (!m_isPaused)
        for (const QUuid& id : hidden)
            if (PrivacyMaskWindow* w = m_windows.value(id)) orderFront(w);
}

namespace {

QSize panelSize(const Rect& rect) { return QSize(int(std::lround(rect.width())), int(std::lround(rect.height()))); }

}  // namespace

QRegion MaskOverlayManager::ownWindowsOver(const Rect& rect, std::uint32_t windowID, const std::vector<WindowInfo>& list,
                                           std::int32_t own, double h) {
    QRegion cover;
    const QRect whole(QPoint(0, 0), panelSize(rect));
    for (const WindowInfo& w : list) {
        if (w.windowID == windowID) break;  // only windows in front of the target
        if (w.ownerPID != own || w.layer != 0) continue;
        const Rect r = ScreenGeometry::appKitRectFromCGRect(w.cgBounds, h).intersected(rect);
        if (r.isEmpty()) continue;
        // In the panel's own coordinates: origin at its top left, y down; rounded outwards.
        const int x0 = int(std::floor(r.minX() - rect.minX())), x1 = int(std::ceil(r.maxX() - rect.minX()));
        const int y0 = int(std::floor(rect.maxY() - r.maxY())), y1 = int(std::ceil(rect.maxY() - r.minY()));
        cover += QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(whole);
    }
    return cover;
}

void MaskOverlayManager::followTick() {
    if (m_isPaused || !m_services.windows) return;
    std::vector<const PrivacyMask*> pinned;
    for (const PrivacyMask& m : m_masks)
        if (m.anchor.isWindowPinned()) pinned.push_back(&m);
    if (pinned.empty()) return;

    const auto list = WindowLocator::onScreenWindows(*m_services.windows);  // one list per tick
    QHash<std::uint32_t, const WindowInfo*> byNumber;
    for (const WindowInfo& w : list)
        if (!byNumber.contains(w.windowID)) byNumber.insert(w.windowID, &w);
    const double h = primaryHeight();
    const platform::ProcessId own = m_services.windows->ownProcess();

    std::vector<QUuid> gone;
    for (const PrivacyMask* mask : pinned) {
        const auto* anchor = mask->anchor.asWindowPinned();
        PrivacyMaskWindow* panel = m_windows.value(mask->id);
        if (!panel) continue;
        if (const WindowInfo* target = byNumber.value(anchor->windowID)) {
            const Rect frame = ScreenGeometry::appKitRectFromCGRect(target->cgBounds, h);
            const Rect rect = ScreenGeometry::appKitRectFromRelativeRect(anchor->relativeRect, frame);
            // Our own windows (settings, welcome) in front of the target hide the text behind
            // them themselves and must stay usable: the mask leaves out what they cover.
            const QRegion ownCover = ownWindowsOver(rect, anchor->windowID, list, own, h);
            if (WindowLocator::isFullyCovered(rect, anchor->windowID, h, list, own) ||
                ownCover == QRegion(QRect(QPoint(0, 0), panelSize(rect)))) {
                if (!m_hiddenByFollow.contains(mask->id)) {
                    panel->hide();
                    m_hiddenByFollow.insert(mask->id);
                }
                continue;
            }
            setPanelFrame(mask->id, rect);
            const QRegion shown = ownCover.isEmpty() ? QRegion() : QRegion(QRect(QPoint(0, 0), panelSize(rect))).subtracted(ownCover);
            if (panel->mask() != shown) {
                if (shown.isEmpty()) panel->clearMask();
                else panel->setMask(shown);
            }
            if (m_hiddenByFollow.remove(mask->id)) orderFront(panel);
        } else if (m_services.windows->isRunning(anchor->ownerPID)) {
            if (!m_hiddenByFollow.contains(mask->id)) {
                panel->hide();
                m_hiddenByFollow.insert(mask->id);
            }
        } else {
            gone.push_back(mask->id);
        }
    }
    for (const QUuid& id : gone) remove(id);
    if (onFollowTick) onFollowTick();
}

QMenu* MaskOverlayManager::buildContextMenu(const QUuid& id) {
    const PrivacyMask* mask = find(id);
    if (!mask) return nullptr;
    QPointer<MaskOverlayManager> self(this);
    auto* menu = new QMenu;
    QMenu* material = menu->addMenu(L(QStringLiteral("Material")));
    auto* group = new QActionGroup(material);
    for (RedactionStyle style : RedactionStyles::allCases) {
        QAction* a = material->addAction(RedactionStyles::displayName(style));
        a->setCheckable(true);
        a->setChecked(style == mask->style);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [self, id, style] {
            if (self) self->setStyle(style, id);
        });
    }
    if (mask->source == MaskSource::autoOCR) {
        if (mask->fingerprint) {
            const QString fingerprint = *mask->fingerprint;
            QAction* a = menu->addAction(L(QStringLiteral("Don't mask this text again (this session)")));
            connect(a, &QAction::triggered, this, [self, id, fingerprint] {
                if (self) self->ignoreMaskText(id, fingerprint);
            });
        }
    } else {
        QAction* a = menu->addAction(mask->anchor.isWindowPinned() ? L(QStringLiteral("Fix on screen"))
                                                                   : L(QStringLiteral("Pin to the window below")));
        connect(a, &QAction::triggered, this, [self, id] {
            if (self) self->togglePin(id);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(L(QStringLiteral("Remove mask"))), &QAction::triggered, this, [self, id] {
        if (self) self->remove(id);
    });
    connect(menu->addAction(L(QStringLiteral("Remove all masks"))), &QAction::triggered, this, [self] {
        if (self) self->removeAll(std::nullopt);
    });
    return menu;
}

void MaskOverlayManager::showContextMenu(const QUuid& id, QPoint globalQtPosition) {
    QMenu* menu = buildContextMenu(id);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalQtPosition);
}

void MaskOverlayManager::ignoreMaskText(const QUuid& id, const QString& fingerprint) {
    const QStringList pieces = fingerprint.split(QLatin1Char('+'));
    if (onIgnoreFingerprints) onIgnoreFingerprints(pieces);
    remove(id);
}

// --- Frosted look: capture of the surroundings, off the main thread ----------------------------

void MaskOverlayManager::scheduleBackdrop(const QUuid& id, double delay) {
    if (!m_windows.contains(id) || !m_services.timers) return;
    std::shared_ptr<Backdrop>& b = m_backdrops[id];
    if (!b) b = std::make_shared<Backdrop>();
    const Date now = m_clock ? m_clock->now() : qv::now();
    // At most one refresh per backdropMinimumInterval.
    if (b->lastRefresh) delay = std::max(delay, backdropMinimumInterval - now.secondsSince(*b->lastRefresh));
    if (!b->timer) {
        QPointer<MaskOverlayManager> self(this);
        b->timer = m_services.timers->create([self, id] {
            if (self) self->refreshBackdrop(id);
        });
    }
    // A pending refresh keeps its time: while a mask keeps moving (a drag, a window it follows)
    // the glass is refreshed 0.2 s after the first move and then once a second.
    if (!b->timer->isActive()) b->timer->start(std::max(delay, 0.0), false);
}

// The captures behind the frosted look run here, never on Qt's global pool (which also paints).
static QThreadPool& backdropPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("mask-backdrops"));
        return p;
    }();
    return *pool;
}

void MaskOverlayManager::refreshBackdrop(const QUuid& id) {
    auto b = m_backdrops.value(id);
    if (!b || !m_windows.contains(id)) return;
    b->lastRefresh = m_clock ? m_clock->now() : qv::now();
    ++b->generation;
    ++m_backdropRequests;
    // Refreshes that fall due in the same turn of the event loop share one capture per display.
    if (!m_dueBackdrops.contains(id)) m_dueBackdrops.append(id);
    if (std::exchange(m_flushPosted, true)) return;
    QPointer<MaskOverlayManager> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self) self->flushBackdrops();
    }, Qt::QueuedConnection);
}

void MaskOverlayManager::flushBackdrops() {
    m_flushPosted = false;
    const QList<QUuid> due = std::exchange(m_dueBackdrops, {});
    if (!m_services.panels || !m_services.screens) return;
    struct Item {
        QUuid id;
        int generation = 0;
        Rect frame;
        Rect area;
        QSize output;
    };
    QHash<std::uint32_t, std::pair<platform::DisplayInfo, std::vector<Item>>> byDisplay;
    QList<Rect> excluded;
    for (PrivacyMaskWindow* other : std::as_const(m_windows)) excluded.append(m_services.panels->frame(other));
    for (const QUuid& id : due) {
        auto b = m_backdrops.value(id);
        PrivacyMaskWindow* w = m_windows.value(id);
        MaskContentView* v = m_views.value(id);
        if (!b || !w || !v) continue;
        const Rect frame = m_services.panels->frame(w);
        const auto display = m_services.screens->displayAt(Point{frame.midX(), frame.midY()});
        if (!m_services.capture || !display) {
            v->setBackdrop({});
            continue;
        }
        const Rect area = FrostedGlass::bandArea(frame).intersected(display->frame);
        const QSize output(int(std::lround(frame.width() * display->backingScale)),
                           int(std::lround(frame.height() * display->backingScale)));
        auto& entry = byDisplay[display->id];
        entry.first = *display;
        entry.second.push_back(Item{id, b->generation, frame, area, output});
    }
    QPointer<MaskOverlayManager> self(this);
    auto capture = m_services.capture;
    for (auto it = byDisplay.cbegin(); it != byDisplay.cend(); ++it) {
        const platform::DisplayInfo shown = it->first;
        const std::vector<Item> items = it->second;
        std::shared_ptr<std::atomic<int>> captures = m_backdropCaptures;
        backdropPool().start([self, capture, shown, items, excluded, captures] {
            // One picture of the display for every mask on it.
            std::optional<platform::CaptureResult> shot;
            const bool anyArea = std::any_of(items.begin(), items.end(),
                                             [](const Item& i) { return !i.area.isNull() && !i.area.isEmpty(); });
            if (anyArea) {
                captures->fetch_add(1);
                shot = capture->captureDisplay(shown.id);
            }
            std::vector<std::pair<Item, QImage>> results;
            for (const Item& item : items) {
                QImage glass;
                if (shot && shot->ok() && !item.area.isNull() && !item.area.isEmpty()) {
                    const double sx = shot->image.width() / shown.frame.width();
                    const double sy = shot->image.height() / shown.frame.height();
                    const Rect local = ScreenGeometry::displayLocalTopLeftRect(item.area, shown.frame);
                    const QRect pixels = QRect(int(std::floor(local.minX() * sx)), int(std::floor(local.minY() * sy)),
                                               int(std::ceil(local.width() * sx)), int(std::ceil(local.height() * sy)))
                                             .intersected(shot->image.rect());
                    // The crop's exact area in points, so the glass lines up with the mask.
                    const Rect cropArea(shown.frame.minX() + pixels.x() / sx,
                                        shown.frame.maxY() - (pixels.y() + pixels.height()) / sy, pixels.width() / sx,
                                        pixels.height() / sy);
                    if (!pixels.isEmpty())
                        glass = FrostedGlass::render(shot->image.copy(pixels), cropArea, item.frame, excluded, item.output);
                }
                results.emplace_back(item, glass);
            }
            if (!self) return;
            QMetaObject::invokeMethod(self.data(), [self, results] {
                if (!self) return;
                for (const auto& [item, glass] : results) {
                    auto current = self->m_backdrops.value(item.id);
                    MaskContentView* view = self->m_views.value(item.id);
                    PrivacyMaskWindow* window = self->m_windows.value(item.id);
                    if (!current || !view || !window || current->generation != item.generation) continue;
                    // Moved while the picture was taken: what it covered may now lie in the band.
                    if (self->m_services.panels->frame(window) != item.frame) {
                        self->scheduleBackdrop(item.id, backdropSettle);
                        continue;
                    }
                    view->setBackdrop(glass);
                }
            }, Qt::QueuedConnection);
        });
    }
}

}  // namespace qv
