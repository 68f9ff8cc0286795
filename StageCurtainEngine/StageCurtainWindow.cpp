#include "StageCurtainEngine/StageCurtainWindow.h"

#include <algorithm>

namespace qv {

namespace {
constexpr double kFadeStep = 1.0 / 60.0;
}

PanelFade::PanelFade(platform::Timers& timers, QWidget* panel) : m_panel(panel) {
    m_timer = timers.create([this] { tick(); });
    m_timer->setPrecise(true);
}

PanelFade::~PanelFade() = default;

void PanelFade::run(double target, double seconds, std::function<void()> done) {
    m_timer->stop();
    m_from = m_panel ? m_panel->windowOpacity() : 0;
    m_to = target;
    m_duration = std::max(seconds, 0.0);
    m_elapsed = 0;
    m_done = std::move(done);
    m_timer->start(std::min(kFadeStep, m_duration), false);
}

void PanelFade::stop() {
    m_timer->stop();
    m_done = {};
}

bool PanelFade::isRunning() const { return m_timer->isActive(); }

void PanelFade::tick() {
    m_elapsed += m_timer->intervalSeconds();
    const bool finished = m_elapsed + 1e-9 >= m_duration;
    const double t = finished ? 1.0 : m_elapsed / m_duration;
    if (m_panel) m_panel->setWindowOpacity(m_from + (m_to - m_from) * t);
    if (!finished) {
        // Steps of a sixtieth of a second, the last one shortened to end on the fade's time.
        m_timer->start(std::min(kFadeStep, m_duration - m_elapsed), false);
        return;
    }
    if (auto done = std::exchange(m_done, {})) done();  // may destroy this fade's panel
}

StageCurtainWindow::StageCurtainWindow(platform::Panels& panels, platform::Timers& timers,
                                       const platform::DisplayInfo& screen, std::uint32_t displayID)
    : QWidget(nullptr), m_displayID(displayID), m_fade(timers, this) {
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

void StageCurtainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
}

}  // namespace qv
