#include "StageCurtainEngine/StageCurtainController.h"

#include "StageCurtainEngine/WallpaperResolver.h"

#include <QPointer>
#include <QRegion>

#include <cmath>
#include <variant>

namespace qv {

StageCurtainController::StageCurtainController(const platform::PlatformServices& services, QObject* parent)
    : QObject(parent), m_services(services) {
    m_peekTimer = m_services.timers->create([this] { endPeek(); });
    // Straight on: a report queued behind the panels' own paints would come late.
    connect(m_services.panels.get(), &platform::Panels::shownOnScreen, this, [this] {
        if (isOnScreen() && onShownOnScreen) onShownOnScreen();
    });
}

void StageCurtainController::checkOnScreen() {
    if (m_isActive && !isOnScreen()) m_services.panels->checkShownOnScreen();
}

bool StageCurtainController::isOnScreen() const {
    if (!m_isActive || m_isPeeking || m_windows.empty()) return false;
    for (StageCurtainWindow* w : allPanels())
        if (!m_services.panels->isShownOnScreen(w)) return false;
    return true;
}

StageCurtainController::~StageCurtainController() {
    removeObservers();
    for (StageCurtainWindow* w : allPanels()) delete w;
}

std::vector<StageCurtainWindow*> StageCurtainController::allPanels() const {
    std::vector<StageCurtainWindow*> out;
    for (const auto& [id, w] : m_windows) out.push_back(w);
    for (const auto& [id, strips] : m_strips) out.insert(out.end(), strips.begin(), strips.end());
    return out;
}

std::vector<StageCurtainWindow*> StageCurtainController::strips(std::uint32_t displayID) const {
    const auto it = m_strips.find(displayID);
    return it == m_strips.end() ? std::vector<StageCurtainWindow*>{} : it->second;
}

std::vector<Rect> StageCurtainController::uncoveredParts(const platform::DisplayInfo& display, const Rect& covered) {
    const auto toQRect = [](const Rect& r) {
        const long x0 = std::lround(r.minX()), y0 = std::lround(r.minY());
        return QRect(int(x0), int(y0), int(std::lround(r.maxX()) - x0), int(std::lround(r.maxY()) - y0));
    };
    Rect inside = covered;
    if (!display.visibleFrame.isEmpty()) inside = inside.intersected(display.visibleFrame);
    QRegion bare(toQRect(display.frame));
    if (!inside.isEmpty()) bare -= QRegion(toQRect(inside));
    std::vector<Rect> out;
    for (const QRect& r : bare) out.push_back(Rect(r.x(), r.y(), r.width(), r.height()));
    return out;
}

void StageCurtainController::matchStrips(std::uint32_t displayID, const platform::DisplayInfo& screen) {
    const auto main = m_windows.find(displayID);
    if (main == m_windows.end()) return;
    const std::vector<Rect> wanted = uncoveredParts(screen, m_services.panels->frame(main->second));
    std::vector<StageCurtainWindow*>& strips = m_strips[displayID];
    while (strips.size() > wanted.size()) {
        StageCurtainWindow* gone = strips.back();
        strips.pop_back();
        gone->hide();
        gone->deleteLater();
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        const bool created = i >= strips.size();
        if (created) {
            platform::DisplayInfo part = screen;
            part.frame = wanted[i];
            strips.push_back(new StageCurtainWindow(*m_services.panels, *m_services.timers, part, displayID));
        }
        StageCurtainWindow* strip = strips[i];
        m_services.panels->setFrame(strip, wanted[i]);
        // The display's rectangle in the strip's own coordinates (y down from the strip's top).
        strip->setBackdropGeometry(QRect(int(std::lround(screen.frame.minX() - wanted[i].minX())),
                                         int(std::lround(wanted[i].maxY() - screen.frame.maxY())),
                                         int(std::lround(screen.frame.width())), int(std::lround(screen.frame.height()))));
        m_services.panels->setClickThrough(strip, !m_blocksClicks);
        if (created) applyStyle(strip, screen);
        if (m_isPeeking) continue;
        strip->fade().stop();
        m_services.panels->setOpacity(strip, 1);
        orderFront(strip);
    }
    if (strips.empty()) m_strips.erase(displayID);
}

void StageCurtainController::closeStrips(std::uint32_t displayID) {
    const auto it = m_strips.find(displayID);
    if (it == m_strips.end()) return;
    for (StageCurtainWindow* w : it->second) {
        w->hide();
        w->deleteLater();
    }
    m_strips.erase(it);
}

int StageCurtainController::backdropPresetIndex(const QString& presetID) {
    static const char* const ids[] = {"deepSpace", "hazeBlue", "warmSand", "nightGreen"};
    for (int i = 0; i < 4; ++i)
        if (presetID == QLatin1String(ids[i])) return i;
    return 4;
}

void StageCurtainController::activate(const CurtainStyle& style, bool allDisplays, bool blocksClicks, bool animated) {
    m_style = style;
    m_allDisplays = allDisplays;
    m_blocksClicks = blocksClicks;
    m_isActive = true;
    installObservers();
    rebuildWindows(animated);
}

void StageCurtainController::installObservers() {
    if (!m_observers.empty()) return;
    // Each connection is made with this controller as the context, so none outlives it.
    m_observers.push_back(connect(m_services.screens.get(), &platform::Screens::changed, this, [this] {
        WallpaperResolver::clearCache();
        rebuildWindows(false);
    }));
    if (m_services.systemEvents) {
        m_observers.push_back(connect(m_services.systemEvents.get(), &platform::SystemEvents::didWake, this,
                                      [this] { rebuildWindows(false); }));
        m_observers.push_back(connect(m_services.systemEvents.get(), &platform::SystemEvents::workspaceChanged, this,
                                      [this] {
                                          if (!m_isActive || m_isPeeking) return;
                                          for (StageCurtainWindow* w : allPanels()) orderFront(w);
                                      }));
    }
}

void StageCurtainController::removeObservers() {
    for (const QMetaObject::Connection& c : m_observers) disconnect(c);
    m_observers.clear();
}

void StageCurtainController::orderFront(StageCurtainWindow* window) {
    if (!window->isVisible()) window->show();
    m_services.panels->orderFront(window);
}

void StageCurtainController::rebuildWindows(bool animated) {
    if (!m_isActive) return;
    QList<platform::DisplayInfo> screens = m_services.screens->displays();
    if (!m_allDisplays && screens.size() > 1) screens = screens.mid(0, 1);
    std::map<std::uint32_t, platform::DisplayInfo> targets;
    for (const platform::DisplayInfo& s : screens) targets[s.id] = s;  // a later duplicate wins

    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (targets.count(it->first)) {
            ++it;
            continue;
        }
        StageCurtainWindow* gone = it->second;
        closeStrips(it->first);
        it = m_windows.erase(it);
        gone->hide();
        gone->deleteLater();
    }

    for (const auto& [id, screen] : targets) {
        StageCurtainWindow*& window = m_windows[id];
        if (!window) {
            window = new StageCurtainWindow(*m_services.panels, *m_services.timers, screen, id);
            // The window manager fits the panel to the work area: what it leaves bare gets strips.
            connect(window, &StageCurtainWindow::frameChanged, this, [this, id = id] {
                if (!m_isActive) return;
                if (const auto display = m_services.screens->display(id)) matchStrips(id, *display);
            });
        }
        m_services.panels->setFrame(window, screen.frame);
        m_services.panels->setClickThrough(window, !m_blocksClicks);
        applyStyle(window, screen);
        for (StageCurtainWindow* strip : strips(id)) applyStyle(strip, screen);
        matchStrips(id, screen);
        if (m_isPeeking) continue;  // stays off the screen until the peek ends
        if (animated && window->windowOpacity() == 1.0 && !window->isVisible()) {
            m_services.panels->setOpacity(window, 0);
            orderFront(window);
            window->fade().run(1.0, fadeInSeconds);
        } else {
            window->fade().stop();
            m_services.panels->setOpacity(window, 1);
            orderFront(window);
        }
    }
}

namespace {
// The colour a panel shows from its first map, before it is painted: the look's own colour, the
// middle of a gradient (deep space while a picture loads).
QColor firstFrameColour(const CurtainStyle& style) {
    const auto middle = [](StudioBackdrop b) {
        const StudioBackdrops::Colors c = StudioBackdrops::colors(b);
        const QColor top(c.top), bottom(c.bottom);
        return QColor((top.red() + bottom.red()) / 2, (top.green() + bottom.green()) / 2,
                      (top.blue() + bottom.blue()) / 2);
    };
    if (const auto* solid = std::get_if<CurtainStyle::SolidColor>(&style.value())) {
        const QColor c(solid->hex);
        return c.isValid() ? c : QColor(Qt::black);
    }
    if (const auto* studio = std::get_if<CurtainStyle::StudioGradient>(&style.value()))
        return middle(StudioBackdrops::fromPresetID(studio->presetID));
    return middle(StudioBackdrop::deepSpace);
}
}  // namespace

void StageCurtainController::applyStyle(StageCurtainWindow* window, const platform::DisplayInfo& screen) {
    m_services.panels->setFirstFrameColour(window, firstFrameColour(m_style));
    CurtainBackdropView* backdrop = window->backdrop();
    const std::uint64_t generation = window->nextStyleGeneration();
    const CurtainStyle::Value& v = m_style.value();
    if (const auto* solid = std::get_if<CurtainStyle::SolidColor>(&v)) {
        backdrop->showSolidColor(solid->hex);
        return;
    }
    if (const auto* studio = std::get_if<CurtainStyle::StudioGradient>(&v)) {
        const int index = backdropPresetIndex(studio->presetID);
        backdrop->setImageVisible(false);
        backdrop->setBlurVisible(false);
        backdrop->showGradient(index == 4 ? 0 : index);
        return;
    }
    // A wallpaper style: deepSpace while the picture loads, then the picture (or deepSpace again).
    const bool frosted = std::holds_alternative<CurtainStyle::FrostedWallpaper>(v);
    backdrop->setImageVisible(false);
    backdrop->showGradient(0);
    backdrop->setBlurVisible(false);
    if (!m_services.desktopPicture) {
        backdrop->showWallpaper(std::nullopt, frosted);
        return;
    }
    QPointer<StageCurtainWindow> guard(window);
    WallpaperResolver::resolve(*m_services.desktopPicture, screen, window,
                               [guard, generation, frosted](std::optional<WallpaperImage> image) {
                                   // A newer look was applied meanwhile: this picture is not wanted.
                                   if (!guard || guard->styleGeneration() != generation) return;
                                   guard->backdrop()->showWallpaper(image, frosted);
                               });
}

void StageCurtainController::update(const CurtainStyle& style) {
    m_style = style;
    if (!m_isActive) return;
    for (StageCurtainWindow* window : allPanels())
        if (const auto screen = m_services.screens->display(window->displayID())) applyStyle(window, *screen);
}

void StageCurtainController::updateBlocksClicks(bool blocksClicks) {
    m_blocksClicks = blocksClicks;
    for (StageCurtainWindow* window : allPanels()) m_services.panels->setClickThrough(window, !blocksClicks);
}

void StageCurtainController::deactivate(bool animated) {
    m_isActive = false;
    m_isPeeking = false;
    m_peekTimer->stop();
    removeObservers();
    std::vector<QPointer<StageCurtainWindow>> leaving;
    for (StageCurtainWindow* w : allPanels()) leaving.emplace_back(w);
    m_windows.clear();
    m_strips.clear();
    for (const QPointer<StageCurtainWindow>& w : leaving) {
        if (!w) continue;
        auto close = [w] {
            if (!w) return;
            w->hide();
            w->deleteLater();
        };
        if (animated && w->isVisible())
            w->fade().run(0.0, fadeOutSeconds, close);
        else
            close();
    }
}

void StageCurtainController::peek(double seconds) {
    if (!m_isActive) return;
    m_isPeeking = true;
    for (StageCurtainWindow* w : allPanels()) {
        // A fade-in cut short by the peek counts as finished: the panel comes back opaque.
        if (w->fade().isRunning()) {
            w->fade().stop();
            m_services.panels->setOpacity(w, 1);
        }
        w->hide();
    }
    m_peekTimer->start(seconds, false);  // a running countdown starts again from now
}

void StageCurtainController::endPeek() {
    if (!m_isActive) return;
    m_isPeeking = false;
    for (StageCurtainWindow* w : allPanels()) orderFront(w);
}

}  // namespace qv
