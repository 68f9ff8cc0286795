#include "GhostNotesEngine/NoteBlocksView.h"

#include "GhostNotesEngine/NotesIcons.h"
#include "GhostNotesEngine/NotesStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace qv {
namespace {

constexpr double sideInset = 16;
constexpr double bottomInset = 14;
constexpr double prefixSpacing = 6;
constexpr double indentStep = 14;

QList<QTextLayout::FormatRange> formatsFor(const InlineText& inline_, const QString& monospaceFamily) {
    QList<QTextLayout::FormatRange> out;
    for (const InlineSpan& s : inline_.spans) {
        QTextLayout::FormatRange r;
        r.start = s.start;
        r.length = s.length;
        if (s.bold) r.format.setFontWeight(QFont::Bold);
        if (s.italic) r.format.setFontItalic(true);
        if (s.strikeOut) r.format.setFontStrikeOut(true);
        if (s.code) {
            r.format.setFontFamilies({monospaceFamily});
            r.format.setFontFixedPitch(true);
            r.format.setBackground(NotesStyle::white(0.12));
        }
        if (!s.link.isEmpty()) {
            r.format.setForeground(NotesStyle::linkColour());
            r.format.setFontUnderline(true);
        }
        out.append(r);
    }
    return out;
}

// The spans of `all` that fall in [from, to), moved to start at `from`.
QList<InlineSpan> spansIn(const QList<InlineSpan>& all, int from, int to) {
    QList<InlineSpan> out;
    for (const InlineSpan& s : all) {
        const int b = std::max(s.start, from), e = std::min(s.start + s.length, to);
        if (b >= e) continue;
        InlineSpan cut = s;
        cut.start = b - from;
        cut.length = e - b;
        out.append(cut);
    }
    return out;
}

// Lays the text out into `width` and returns its height.
double layoutText(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QString numberLabel(const QString& number) { return number + QLatin1Char('.'); }

// The system font's digits are of equal width (tabular figures are the default of the fonts
// Debian ships), so numbers line up.
QFont numberFont(double size) { return NotesStyle::font(size); }

}  // namespace

NoteBlocksView::NoteBlocksView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

NoteBlocksView::~NoteBlocksView() = default;

void NoteBlocksView::invalidate() {
    m_dirty = true;
    update();
}

void NoteBlocksView::setBody(const QString& body) {
    if (body == m_body) return;
    m_body = body;
    invalidate();
}

void NoteBlocksView::setFontSize(double fontSize) {
    if (fontSize == m_fontSize) return;
    m_fontSize = fontSize;
    invalidate();
}

void NoteBlocksView::setPanelOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

void NoteBlocksView::setTopInset(double inset) {
    if (inset == m_topInset) return;
    m_topInset = inset;
    invalidate();
}

void NoteBlocksView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != m_laidOutWidth) m_dirty = true;
    scrollTo(m_scroll);
}

void NoteBlocksView::layoutNow() {
    startLayout();
    layoutUntil(m_scroll + height());
}

// Parses the body and gets ready to lay its rows out from the top. Rows are laid out as far
// down as they are needed (the visible part, a checkbox asked for, the whole height when the
// note scrolls): a long note draws its first screen without laying out what lies below.
void NoteBlocksView::startLayout() {
    m_rows.clear();
    m_blocks = MarkdownLite::parse(m_body);
    m_next = 0;
    m_nextY = m_topInset;
    const double fs = m_fontSize;
    m_fonts.body = NotesStyle::font(fs);
    m_fonts.heading1 = NotesStyle::font(fs * 1.25, QFont::Bold);
    m_fonts.heading2 = NotesStyle::font(fs * 1.1, QFont::Bold);
    const QFontMetricsF bodyMetrics(m_fonts.body);
    m_fonts.bodyHeight = bodyMetrics.height();
    m_fonts.bulletWidth = bodyMetrics.horizontalAdvance(QStringLiteral("\u2022"));
    m_fonts.number = numberFont(fs);
    m_fonts.monospaceFamily = NotesStyle::monospaceFont(fs).family();
    m_laidOutWidth = width();
    m_dirty = false;
}

void NoteBlocksView::layoutUntil(double bottom) {
    if (m_dirty || m_laidOutWidth != width()) startLayout();
    const double fs = m_fontSize;
    const double left = sideInset;
    const double right = std::max(left + 1, double(width()) - sideInset);
    const QFontMetricsF numberMetrics(m_fonts.number);
    if (!m_rows.empty()) {
        Row& last = m_rows.back();
        while (!last.complete && last.rect.bottom() <= bottom) extendRow(last);
        if (!last.complete) return;  // the rows below wait until it is laid out whole
    }
    while (m_next < m_blocks.size() && m_nextY <= bottom) {
        double y = m_nextY;
        if (m_next > 0) y += fs * 0.35;
        Row row;
        row.block = m_blocks[m_next++];
        const NoteBlock& b = row.block;
        if (b.kind == NoteBlock::Kind::spacer) {
            row.rect = QRectF(left, y, right - left, fs * 0.3);
            m_nextY = y + row.rect.height();
            m_rows.push_back(std::move(row));
            continue;
        }
        const QFont* font = &m_fonts.body;
        double textX = left;
        switch (b.kind) {
        case NoteBlock::Kind::heading:
            font = b.level == 1 ? &m_fonts.heading1 : &m_fonts.heading2;
            break;
        case NoteBlock::Kind::bullet:
            row.prefixWidth = m_fonts.bulletWidth;
            textX = left + b.indent * indentStep + row.prefixWidth + prefixSpacing;
            break;
        case NoteBlock::Kind::checkbox:
            row.prefixWidth = std::round(fs * 1.05);
            textX = left + row.prefixWidth + prefixSpacing;
            break;
        case NoteBlock::Kind::numbered:
            row.prefixWidth = numberMetrics.horizontalAdvance(numberLabel(b.number));
            textX = left + row.prefixWidth + prefixSpacing;
            break;
        default:
            break;
        }
        row.styled = InlineMarkdown::parse(b.text);
        row.font = font;
        row.textWidth = right - textX;
        row.complete = false;
        row.textOrigin = QPointF(textX, y);
        row.rect = QRectF(left, y, right - left, 0);
        m_rows.push_back(std::move(row));
        Row& added = m_rows.back();
        extendRow(added);
        while (!added.complete && added.rect.bottom() <= bottom) extendRow(added);
        m_nextY = added.rect.bottom();
        if (!added.complete) return;
    }
}

bool NoteBlocksView::isComplete() const {
    return !m_dirty && m_next >= m_blocks.size() && (m_rows.empty() || m_rows.back().complete);
}

void NoteBlocksView::extendRow(Row& row) {
    if (row.complete) return;
    const QString& all = row.styled.text;
    const int from = row.laidOut;
    int to = std::min<int>(int(all.size()), from + pieceLength);
    if (to < all.size() && all[to].isLowSurrogate()) --to;  // never between the halves of a character
    const double top = row.pieces.empty() ? 0 : row.pieces.back().y + row.pieces.back().layout->boundingRect().height();
    const auto make = [&](int end) {
        auto layout = std::make_unique<QTextLayout>(all.mid(from, end - from), *row.font);
        InlineText piece{QString(), spansIn(row.styled.spans, from, end)};
        if (!piece.spans.isEmpty()) layout->setFormats(formatsFor(piece, m_fonts.monospaceFamily));
        layoutText(*layout, row.textWidth);
        return layout;
    };
    std::unique_ptr<QTextLayout> layout = make(to);
    if (to < all.size() && layout->lineCount() > 1) {
        // The last line may end only because the piece does: it starts the next piece instead.
        to = from + layout->lineAt(layout->lineCount() - 1).textStart();
        layout = make(to);
    }
    row.laidOut = to;
    row.complete = to >= all.size();
    double h = layout->boundingRect().height();
    row.pieces.push_back(Piece{std::move(layout), top});
    double total = top + h;
    if (total <= 0) total = row.font == &m_fonts.body ? m_fonts.bodyHeight : QFontMetricsF(*row.font).height();
    row.rect.setHeight(total);
    if (row.complete) {
        row.styled = InlineText{};  // no longer needed
    }
    if (&row == &m_rows.back()) m_nextY = row.rect.bottom();
}

const std::vector<NoteBlocksView::Row>& NoteBlocksView::rows() {
    layoutUntil(std::numeric_limits<double>::infinity());
    return m_rows;
}

double NoteBlocksView::contentHeight() {
    rows();
    return m_blocks.empty() ? 0 : m_nextY + bottomInset;
}

void NoteBlocksView::scrollTo(double offset) {
    if (offset <= 0 && m_scroll == 0) return;  // at the top already: no need to know the height
    // Only as far down as the new offset shows: a long note scrolls without being laid out whole.
    layoutUntil(std::max(0.0, offset) + height());
    const double known = isComplete() ? (m_blocks.empty() ? 0 : m_nextY + bottomInset) : m_nextY;
    const double maxScroll = std::max(0.0, known - height());
    const double s = std::clamp(offset, 0.0, maxScroll);
    if (s == m_scroll) return;
    m_scroll = s;
    update();
}

QRectF NoteBlocksView::checkboxRect(int lineIndex) {
    for (const Row& r : rows()) {
        if (r.block.kind == NoteBlock::Kind::checkbox && r.block.lineIndex == lineIndex)
            return r.rect.translated(0, -m_scroll);
    }
    return {};
}

const NoteBlocksView::Row* NoteBlocksView::checkboxAt(QPointF pos) {
    const QPointF content = pos + QPointF(0, m_scroll);
    layoutUntil(content.y());
    for (const Row& r : m_rows) {
        if (r.block.kind == NoteBlock::Kind::checkbox && r.rect.contains(content)) return &r;
    }
    return nullptr;
}

void NoteBlocksView::mousePressEvent(QMouseEvent* event) {
    const Row* row = event->button() == Qt::LeftButton ? checkboxAt(event->position()) : nullptr;
    if (!row) {
        m_pressedLine = -1;
        event->ignore();  // the card takes it: a drag of the background moves the panel
        return;
    }
    m_pressedLine = row->block.lineIndex;
    event->accept();
}

void NoteBlocksView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressedLine < 0) {
        event->ignore();
        return;
    }
    const Row* row = checkboxAt(event->position());
    const int line = m_pressedLine;
    m_pressedLine = -1;
    if (row && row->block.lineIndex == line) emit checkboxClicked(line);
}

void NoteBlocksView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(checkboxAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_pressedLine < 0) event->ignore();
}

void NoteBlocksView::wheelEvent(QWheelEvent* event) {
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * m_fontSize * 3
                                                   : double(event->pixelDelta().y());
    scrollTo(m_scroll - dy);
    event->accept();
}

void NoteBlocksView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(0, -m_scroll);
    const double textAlpha = NotesStyle::textOpacity(m_opacity);
    const double fs = m_fontSize;
    const QRectF visible(0, m_scroll, width(), height());
    layoutUntil(visible.bottom());
    for (const Row& row : m_rows) {
        if (row.pieces.empty() || !row.rect.intersects(visible)) continue;
        const NoteBlock& b = row.block;
        const QTextLine first = row.pieces.front().layout->lineAt(0);
        const double baseline = row.textOrigin.y() + (first.isValid() ? first.ascent() : 0);
        QColor textColour = NotesStyle::white(textAlpha);
        switch (b.kind) {
        case NoteBlock::Kind::heading:
            textColour = NotesStyle::withAlpha(NotesStyle::headingColour(), textAlpha);
            break;
        case NoteBlock::Kind::bullet: {
            p.setFont(NotesStyle::font(fs));
            p.setPen(NotesStyle::white(0.5));
            p.drawText(QPointF(row.rect.left() + b.indent * indentStep, baseline), QStringLiteral("\u2022"));
            break;
        }
        case NoteBlock::Kind::checkbox: {
            const double side = row.prefixWidth;
            const double lineHeight = first.isValid() ? first.height() : side;
            const QRectF icon(row.rect.left(), row.textOrigin.y() + (lineHeight - side) / 2, side, side);
            if (b.checked) {
                NotesIcons::paint(p, QStringLiteral("checkmark-square-fill"), icon, NotesStyle::withAlpha(NotesStyle::green(), 0.8));
                textColour = NotesStyle::white(textAlpha / 2);
            } else {
                NotesIcons::paint(p, QStringLiteral("square"), icon, NotesStyle::white(0.6));
            }
            break;
        }
        case NoteBlock::Kind::numbered: {
            p.setFont(numberFont(fs));
            p.setPen(NotesStyle::white(0.55));
            p.drawText(QPointF(row.rect.left(), baseline), numberLabel(b.number));
            break;
        }
        default:
            break;
        }
        for (const Piece& piece : row.pieces) {
            const QPointF origin = row.textOrigin + QPointF(0, piece.y);
            const QRectF area = piece.layout->boundingRect().translated(origin);
            if (!area.intersects(visible)) continue;
            p.setPen(textColour);
            piece.layout->draw(&p, origin);
            if (b.kind == NoteBlock::Kind::checkbox && b.checked) {
                // Struck through with a line of its own colour, white at 0.5.
                p.setPen(QPen(NotesStyle::white(0.5), 1));
                const double xHeight = QFontMetricsF(piece.layout->font()).xHeight();
                for (int i = 0; i < piece.layout->lineCount(); ++i) {
                    const QTextLine line = piece.layout->lineAt(i);
                    const double y = origin.y() + line.y() + line.ascent() - xHeight / 2;
                    p.drawLine(QPointF(origin.x(), y), QPointF(origin.x() + line.naturalTextWidth(), y));
                }
            }
        }
    }
}

}  // namespace qv
