#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPalette>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <QFile>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qv::x11test {

HelperWindow::~HelperWindow() { stop(); }

bool HelperWindow::start(const QStringList& arguments) {
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(QV_TEXT_WINDOW));
    m_process->setArguments(arguments);
    m_process->start();
    if (!m_process->waitForStarted(10000)) return false;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (m_process->state() != QProcess::Running) break;
            continue;
        }
        m_pending += m_process->readAllStandardOutput();
        int nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
            m_pending.remove(0, nl + 1);
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.isEmpty()) continue;
            if (f[0] == QLatin1String("ready")) {
                // Later output (clicks, typed text, acks) is read as it arrives.
                QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                                 [this] { readOutput(); });
                readOutput();
                return true;
            }
            if (f[0] == QLatin1String("window") && f.size() == 6) {
                m_windowId = f[1].toUInt();
                m_client = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
            } else if (f[0] == QLatin1String("line") && f.size() == 6) {
                m_lines.append(QRectF(f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble()));
            } else if (f[0] == QLatin1String("mark") && f.size() == 11) {
                m_marks.append(Mark{f[1].toInt(), f[2].toInt(),
                                    QRectF(f[3].toDouble(), f[4].toDouble(), f[5].toDouble(), f[6].toDouble()),
                                    QRectF(f[7].toDouble(), f[8].toDouble(), f[9].toDouble(), f[10].toDouble())});
            }
        }
    }
    m_stderr = QString::fromUtf8(m_process->readAllStandardError());
    return false;
}

void HelperWindow::readOutput() {
    if (!m_process) return;
    m_pending += m_process->readAllStandardOutput();
    int nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        m_output.append(QString::fromUtf8(m_pending.left(nl)).trimmed());
        m_pending.remove(0, nl + 1);
    }
}

qint64 HelperWindow::pid() const { return m_process ? m_process->processId() : 0; }

std::optional<QString> HelperWindow::waitForOutput(const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            readOutput();
            for (qsizetype i = 0; i < m_output.size(); ++i) {
                if (m_output[i].startsWith(prefix)) {
                    found = m_output.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool HelperWindow::command(const QString& line, int timeoutMs) {
    if (!m_process) return false;
    m_process->write(line.toUtf8() + '\n');
    m_process->waitForBytesWritten(2000);
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    return waitForOutput(QStringLiteral("ack ") + verb, timeoutMs).has_value();
}

void HelperWindow::stop() {
    if (!m_process) return;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}

QString rectArg(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

std::unique_ptr<QWidget> showOwnWindow(const QRect& rootRect, const QColor& colour, bool bypassWindowManager) {
    auto w = std::make_unique<QWidget>();
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (bypassWindowManager) flags |= Qt::X11BypassWindowManagerHint;
    w->setWindowFlags(flags);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setGeometry(rootRect);
    w->show();
    w->raise();
    (void)QTest::qWaitForWindowExposed(w.get(), 5000);
    return w;
}

bool compositorRunning() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    bool owned = false;
    if (auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr)) {
        if (auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr)) {
            owned = o->owner != XCB_WINDOW_NONE;
            std::free(o);
        }
        std::free(a);
    }
    xcb_disconnect(c);
    return owned;
}

bool Compositor::start(const QStringList& command) {
    stop();
    if (command.isEmpty()) return false;
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(command.front());
    m_process->setArguments(command.mid(1));
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start();
    if (!m_process->waitForStarted(5000)) return false;
    return waitUntil([] { return compositorRunning(); }, 10000);
}

void Compositor::stop() {
    if (!m_process) return;
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    m_process.reset();
}

bool writePicomSampleConfig(const QString& path, const QStringList& extra) {
    QFile sample(QStringLiteral("/usr/share/doc/picom/examples/picom.sample.conf"));
    if (!sample.open(QIODevice::ReadOnly)) return false;
    QByteArray text = sample.readAll();
    text.replace("\nvsync = true;", "\nvsync = false;");
    for (const QString& line : extra) text += "\n" + line.toUtf8() + "\n";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return out.write(text) == text.size();
}

struct ScreenWatcher::State {
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::atomic<int> bad{0};
    std::thread thread;
};

ScreenWatcher::ScreenWatcher(const QRect& rect, std::function<bool(const QImage&)> judge)
    : m_state(std::make_shared<State>()) {
    m_state->thread = std::thread([state = m_state, rect, judge = std::move(judge)] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        while (!state->stop.load()) {
            xcb_get_image_reply_t* img = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                              std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
                nullptr);
            if (!img) break;
            // 24-bit TrueColor at 32 bits a pixel, least significant byte first: QImage's RGB32.
            if (xcb_get_image_data_length(img) >= rect.width() * rect.height() * 4) {
                const QImage frame(xcb_get_image_data(img), rect.width(), rect.height(), rect.width() * 4,
                                   QImage::Format_RGB32);
                ++state->frames;
                if (judge(frame)) ++state->bad;
            }
            std::free(img);
        }
        xcb_disconnect(c);
    });
}

ScreenWatcher::~ScreenWatcher() { stop(); }

void ScreenWatcher::stop() {
    m_state->stop = true;
    if (m_state->thread.joinable()) m_state->thread.join();
}

int ScreenWatcher::frames() const { return m_state->frames.load(); }
int ScreenWatcher::badFrames() const { return m_state->bad.load(); }

namespace {
bool runXrandr(const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xrandr"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

bool addMonitor(const QString& name, const QRect& r, const QString& output) {
    // W/mmW x H/mmH + X + Y at 96 dpi.
    const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                 .arg(r.width())
                                 .arg(qRound(r.width() * 25.4 / 96))
                                 .arg(r.height())
                                 .arg(qRound(r.height() * 25.4 / 96))
                                 .arg(r.x())
                                 .arg(r.y());
    return runXrandr({QStringLiteral("--setmonitor"), name, geometry, output});
}

bool removeMonitor(const QString& name) { return runXrandr({QStringLiteral("--delmonitor"), name}); }

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

bool colourNear(QRgb pixel, const QColor& expected, int tolerance) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

}  // namespace qv::x11test

namespace qv::x11test {

bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Probe::Probe() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    m_conn = c;
    m_root = it.data->root;
}

Probe::~Probe() {
    if (m_conn) xcb_disconnect(m_conn);
}

quint32 Probe::atom(const char* name) const {
    auto* r = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::strlen(name), name), nullptr);
    const quint32 a = r ? r->atom : 0;
    std::free(r);
    return a;
}

QList<quint32> Probe::rootChildren() const {
    QList<quint32> out;
    auto* t = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
    if (!t) return out;
    const xcb_window_t* c = xcb_query_tree_children(t);
    for (int i = 0; i < xcb_query_tree_children_length(t); ++i) out.append(c[i]);
    std::free(t);
    return out;
}

quint32 Probe::topLevelOf(quint32 window) const {
    quint32 w = window;
    for (int depth = 0; depth < 16; ++depth) {
        auto* t = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, w), nullptr);
        if (!t) return 0;
        const quint32 parent = t->parent;
        std::free(t);
        if (parent == m_root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

int Probe::stackIndex(quint32 window) const { return int(rootChildren().indexOf(topLevelOf(window))); }

QList<quint32> Probe::property(quint32 window, const char* name) const {
    QList<quint32> out;
    auto* r = xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!r) return out;
    if (r->format == 32) {
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) out.append(v[i]);
    }
    std::free(r);
    return out;
}

void Probe::setCardinal(quint32 window, const char* name, quint32 value) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, atom(name), XCB_ATOM_CARDINAL, 32, 1, &value);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

void Probe::deleteProperty(quint32 window, const char* name) {
    xcb_delete_property(m_conn, window, atom(name));
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

quint32 Probe::activeWindow() const { return property(m_root, "_NET_ACTIVE_WINDOW").value(0); }

quint32 Probe::inputFocus() const {
    auto* r = xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr);
    const quint32 f = r ? r->focus : 0;
    std::free(r);
    return f;
}

QRect Probe::geometry(quint32 window) const {
    auto* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
    if (!g) return {};
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

bool Probe::isViewable(quint32 window) const {
    auto* a = xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

void Probe::stackBelow(quint32 window, quint32 sibling) {
    const quint32 values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(m_conn, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

}  // namespace qv::x11test
