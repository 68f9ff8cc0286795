// A window of another application for tests on a real X server: draws the given lines of text
// and, once shown, prints where each marked piece of text landed on the screen.
//
//   qv_text_window --rect X,Y,W,H [--font FAMILY] [--px N] [--dark] [--bg #RRGGBB]
//                  [--line TEXT]... [--title TITLE] [--spacing F] [--frameless] [--alpha A]
//                  [--override-redirect] [--desktop]
//
// --override-redirect makes a window the window manager does not manage (like a menu or a
// tooltip); --desktop makes a desktop-type window (_NET_WM_WINDOW_TYPE_DESKTOP).
//
// Lines are drawn top to bottom from (16, 16) inside the window, one every `px * spacing`
// pixels (spacing 1.8 by default). Parts of a line between [[ and ]] are drawn without the
// brackets and reported. Output on stdout, one record per line, root pixels (top-left origin):
//   window <id> <x> <y> <w> <h>        the client area
//   mark <line> <index> <x> <y> <w> <h> <ix> <iy> <iw> <ih>
//                                      a marked part: the advance box of its characters from
//                                      the font's ascent to its descent, then their ink box
//   line <line> <x> <y> <w> <h>        a whole line
//   ready
// The program then runs until it is killed, its standard input closes or it reads "quit".
// Commands on standard input, one a line (each answered with "ack <verb>" once handed to the
// window system; what the window manager makes of it shows later):
//   move X Y           puts the client area's top-left corner at root pixel X, Y
//   resize W H         resizes the client area
//   raise              raises and activates the window
//   minimise           minimises (iconifies) the window
//   set-line I TEXT    replaces (or adds) line I, [[ ]] marks allowed
//   clear-line I       empties line I
//   quit
// While it runs it also reports, one line each:
//   click <button> <x> <y>             a mouse press (button 1 left, 2 middle, 3 right), root pixels
//   typed <text>                       the text of a key press, when it types any

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

struct Line {
    QString text;                      // without markers
    QList<QPair<int, int>> marks;      // start, length in `text`
};

Line parseLine(const QString& raw) {
    Line l;
    int i = 0;
    while (i < raw.size()) {
        const int open = raw.indexOf(QLatin1String("[["), i);
        if (open < 0) {
            l.text += raw.mid(i);
            break;
        }
        const int close = raw.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0) {
            l.text += raw.mid(i);
            break;
        }
        l.text += raw.mid(i, open - i);
        const QString marked = raw.mid(open + 2, close - open - 2);
        l.marks.append({int(l.text.size()), int(marked.size())});
        l.text += marked;
        i = close + 2;
    }
    return l;
}

class TextWindow : public QWidget {
public:
    TextWindow(QList<Line> lines, QFont font, QColor bg, QColor fg, double spacing)
        : m_lines(std::move(lines)), m_font(std::move(font)), m_bg(bg), m_fg(fg), m_spacing(spacing) {
        setFocusPolicy(Qt::StrongFocus);
    }

    void setLine(int i, const QString& raw) {
        if (i < 0 || i > 1000) return;
        while (m_lines.size() <= i) m_lines.append(Line{});
        m_lines[i] = parseLine(raw);
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::MiddleButton ? 2
                           : e->button() == Qt::RightButton ? 3 : 0;
        const QPointF p = e->globalPosition() * devicePixelRatioF();
        std::printf("click %d %d %d\n", button, int(p.x()), int(p.y()));
        std::fflush(stdout);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (e->text().isEmpty() || !e->text()[0].isPrint()) return;
        std::printf("typed %s\n", e->text().toUtf8().constData());
        std::fflush(stdout);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), m_bg);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(m_font);
        p.setPen(m_fg);
        const QFontMetricsF fm(m_font);
        for (int i = 0; i < m_lines.size(); ++i) p.drawText(QPointF(16, baseline(i)), m_lines[i].text);
        if (!m_reported) {
            m_reported = true;
            // Let the window manager settle the frame before telling where things are.
            QTimer::singleShot(250, this, [this] { report(); });
        }
    }

private:
    double baseline(int i) const {
        const QFontMetricsF fm(m_font);
        return 16 + fm.ascent() + i * m_font.pixelSize() * m_spacing;
    }

    void report() {
        const QFontMetricsF fm(m_font);
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        std::printf("window %llu %d %d %d %d\n", static_cast<unsigned long long>(winId()), origin.x(), origin.y(),
                    width(), height());
        for (int i = 0; i < m_lines.size(); ++i) {
            const Line& l = m_lines[i];
            const double top = origin.y() + baseline(i) - fm.ascent();
            std::printf("line %d %.1f %.1f %.1f %.1f\n", i, origin.x() + 16.0, top,
                        fm.horizontalAdvance(l.text), fm.ascent() + fm.descent());
            for (int k = 0; k < l.marks.size(); ++k) {
                const double x0 = fm.horizontalAdvance(l.text.left(l.marks[k].first));
                const double x1 = fm.horizontalAdvance(l.text.left(l.marks[k].first + l.marks[k].second));
                // The ink of the marked characters: their glyphs' tight box, placed on the line.
                const QRectF ink = fm.tightBoundingRect(l.text.mid(l.marks[k].first, l.marks[k].second));
                const double inkLeft = origin.x() + 16.0 + x0 + ink.left();
                const double inkTop = origin.y() + baseline(i) + ink.top();
                std::printf("mark %d %d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", i, k, origin.x() + 16.0 + x0, top,
                            x1 - x0, fm.ascent() + fm.descent(), inkLeft, inkTop, ink.width(), ink.height());
            }
        }
        std::printf("ready\n");
        std::fflush(stdout);
    }

    QList<Line> m_lines;
    QFont m_font;
    QColor m_bg, m_fg;
    double m_spacing;
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("rect"), QStringLiteral("X,Y,W,H"), QStringLiteral("rect"),
                      QStringLiteral("100,100,600,300")});
    parser.addOption({QStringLiteral("font"), QStringLiteral("family"), QStringLiteral("family"),
                      QStringLiteral("DejaVu Sans")});
    parser.addOption({QStringLiteral("px"), QStringLiteral("pixel size"), QStringLiteral("px"), QStringLiteral("13")});
    parser.addOption({QStringLiteral("dark"), QStringLiteral("light text on a dark background")});
    parser.addOption({QStringLiteral("bg"), QStringLiteral("background colour"), QStringLiteral("colour")});
    parser.addOption({QStringLiteral("line"), QStringLiteral("a line of text"), QStringLiteral("text")});
    parser.addOption({QStringLiteral("title"), QStringLiteral("window title"), QStringLiteral("title"),
                      QStringLiteral("qv text window")});
    parser.addOption({QStringLiteral("alpha"), QStringLiteral("background opacity 0-255 (a window with an alpha channel)"),
                      QStringLiteral("alpha")});
    parser.addOption({QStringLiteral("frameless"), QStringLiteral("no title bar or border (still managed)")});
    parser.addOption({QStringLiteral("override-redirect"), QStringLiteral("not managed by the window manager")});
    parser.addOption({QStringLiteral("desktop"), QStringLiteral("a desktop-type window")});
    parser.addOption({QStringLiteral("spacing"), QStringLiteral("line pitch / px"), QStringLiteral("factor"),
                      QStringLiteral("1.8")});
    parser.process(app);

    const QStringList g = parser.value(QStringLiteral("rect")).split(QLatin1Char(','));
    if (g.size() != 4) {
        std::fprintf(stderr, "bad --rect\n");
        return 2;
    }
    QList<Line> lines;
    for (const QString& raw : parser.values(QStringLiteral("line"))) lines.append(parseLine(raw));

    QFont font(parser.value(QStringLiteral("font")));
    font.setPixelSize(parser.value(QStringLiteral("px")).toInt());
    font.setHintingPreference(QFont::PreferDefaultHinting);
    const bool dark = parser.isSet(QStringLiteral("dark"));
    QColor bg = dark ? QColor(0x1e, 0x1f, 0x24) : QColor(Qt::white);
    const QColor fg = dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a);
    if (parser.isSet(QStringLiteral("bg"))) bg = QColor(parser.value(QStringLiteral("bg")));
    const bool translucent = parser.isSet(QStringLiteral("alpha"));
    if (translucent) bg.setAlpha(parser.value(QStringLiteral("alpha")).toInt());

    TextWindow w(lines, font, bg, fg, parser.value(QStringLiteral("spacing")).toDouble());
    w.setWindowTitle(parser.value(QStringLiteral("title")));
    if (parser.isSet(QStringLiteral("frameless"))) w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (parser.isSet(QStringLiteral("override-redirect")))
        w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    if (translucent) w.setAttribute(Qt::WA_TranslucentBackground);
    w.setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    if (parser.isSet(QStringLiteral("desktop"))) {
        // The type is read by the window manager when the window maps.
        auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c) {
            std::fprintf(stderr, "--desktop needs the xcb platform\n");
            return 2;
        }
        auto atom = [c](const char* name) {
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w.winId()), atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
        xcb_flush(c);
    }
    w.show();

    // Commands from the test; quit when it closes our standard input (or dies).
    QByteArray pending;
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            const QString verb = line.section(QLatin1Char(' '), 0, 0);
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (verb == QLatin1String("quit")) {
                app.quit();
                return;
            } else if (verb == QLatin1String("move") && f.size() == 3) {
                w.setGeometry(f[1].toInt(), f[2].toInt(), w.width(), w.height());
            } else if (verb == QLatin1String("resize") && f.size() == 3) {
                w.setGeometry(w.x(), w.y(), f[1].toInt(), f[2].toInt());
            } else if (verb == QLatin1String("raise")) {
                if (w.isMinimized()) w.showNormal();
                w.raise();
                w.activateWindow();
            } else if (verb == QLatin1String("minimise")) {
                w.showMinimized();
            } else if (verb == QLatin1String("set-line") && f.size() >= 2) {
                w.setLine(f[1].toInt(), line.section(QLatin1Char(' '), 2));
            } else if (verb == QLatin1String("clear-line") && f.size() == 2) {
                w.setLine(f[1].toInt(), QString());
            } else {
                std::printf("error %s\n", line.toUtf8().constData());
                std::fflush(stdout);
                continue;
            }
            std::printf("ack %s\n", verb.toUtf8().constData());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
