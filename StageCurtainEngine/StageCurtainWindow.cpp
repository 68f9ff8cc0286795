#include "StageCurtainEngine/StageCurtainWindow.h"

#include <algorithm>

namespace qv {

namespace {
constexpr double kFadeStep = 1.0 / 60.0;
}

PanelFade::PanelFade(platform::Timers& timers, platform::Panels& panels, QWidget* panel)
    : m_timers(timers), m_panels(panels), m_panel(panel) {
    m_timer = timers.create([this] { tick(); });
    m_timer->setPrecise(true);
}

PanelFade::~PanelFade() = default;

void PanelFade::run(double target, double seconds, std::function<void()> done) {
    m_timer->stop();
    m_from = m_panel ? m_panel->windowOpacity() : 0;
    m_to = target;
    m_duration = std::max(seconds, 0.0);
    m_start = m_timers.now();
    m_done = std::move(done);
    m_timer->start(std::min(kFadeStep, m_duration), false);
}

void PanelFade::stop() {
    m_timer->stop();
    m_done = {};
}

bool PanelFade::isRunning() const { return m_timer->isActive(); }

void PanelFade::tick() {
    const double elapsed = m_timers.now() - m_start;
    const bool finished = elapsed + 1e-6 >= m_duration;
    const double t = finished ? 1.0 : elapsed / m_duration;
    if (m_panel) m_panels.setOpacity(m_panel, m_from + (m_to - m_from) * t);
    if (!finished) {
        // Steps of a sixtieth of a second, the last one shortened to end on the fade's time.
        m_timer->start(std::clamp(m_duration - elapsed, 0.001, kFadeStep), false);
        return;
    }
    if (auto done = std::exchange(m_done, {})) done();  // may destroy this fade's panel
}

StageCurtainWindow::StageCurtainWindow(platform::Panels& panels, platform::Timers& timers,
                                       const platform::DisplayInfo& screen, std::uint32_t displayID)
    : QWidget(nullptr), m_displayID(displayID), m_fade(timers, panels, this) {
    setObjectName(QStringLiteral("StageCurtainWindow"));
    setWindowTitle(QStringLiteral("Quillvane curtain"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Opaque and black underneath, so nothing of the desktop shows before the look is painted.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_backdrop = new CurtainBackdropView(this);
    platform::PanelOptions options;
    options.kind = platform::PanelKind::curtain;
    options.level = platform::PanelLevel::curtain;
    panels.setUp(this, options);
    panels.setFrame(this, screen.frame);
    m_backdrop->setGeometry(rect());
}

StageCurtainWindow::~StageCurtainWindow() = default;

void StageCurtainWindow::setBackdropGeometry(const QRect& geometry) {
    m_backdropGeometry = geometry;
    m_backdrop->setGeometry(geometry);
}

void StageCurtainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(m_backdropGeometry.value_or(rect()));
    emit frameChanged();
}

void StageCurtainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    emit frameChanged();
}

}  // namespace qv
