// A window of another application for tests on a real X server: draws the given lines of text
// and, once shown, prints where each marked piece of text landed on the screen.
//
//   qv_text_window --rect X,Y,W,H [--font FAMILY] [--px N] [--dark] [--bg #RRGGBB]
//                  [--line TEXT]... [--title TITLE] [--spacing F] [--frameless] [--alpha A]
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
// The program then runs until it is killed or its standard input closes.

#include <QApplication>
#include <QCommandLineParser>
#include <QFontMetricsF>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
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
    }

protected:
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
    if (translucent) w.setAttribute(Qt::WA_TranslucentBackground);
    w.setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    w.show();

    // Quit when the test closes our standard input (or dies).
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) app.quit();
    });
    return app.exec();
}
