#pragma once

// The rendered note: one row per Markdown-lite block (heading, bullet, checkbox, numbered item,
// paragraph, spacer) with inline Markdown, in a vertical scroll area without scroll bars (the
// wheel scrolls). A click on a checkbox row reports the row's source line; a press anywhere else
// is left to the card below (a drag of the background moves the panel).

#include "GhostNotesEngine/InlineMarkdown.h"
#include "GhostNotesEngine/MarkdownLite.h"

#include <QRectF>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace qv {

class NoteBlocksView : public QWidget {
    Q_OBJECT
public:
    explicit NoteBlocksView(QWidget* parent = nullptr);
    ~NoteBlocksView() override;

    // What to show; each setter lays out again only when its value changed.
    void setBody(const QString& body);
    void setFontSize(double fontSize);
    void setPanelOpacity(double opacity);
    void setTopInset(double inset);

    // A row's text is laid out in pieces of a few thousand characters, one after the other, as
    // far down as it is needed: a block of a million characters on one line costs what shows of
    // it, not the whole (and line breaking inside one endless word stays linear).
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        double y = 0;  // top of the piece below the row's text origin
    };
    struct Row {
        NoteBlock block;
        QRectF rect;        // the row as far as it is laid out, content coordinates (before scrolling)
        QPointF textOrigin; // where the text's first piece is drawn
        double prefixWidth = 0;
        std::vector<Piece> pieces;
        // Until the whole text is laid out: what is styled, its font and width, how far it got.
        bool complete = true;
        InlineText styled;
        const QFont* font = nullptr;
        double textWidth = 0;
        int laidOut = 0;  // characters of `styled.text` in the pieces
    };
    // Characters of a row's text laid out in one piece.
    static constexpr int pieceLength = 2000;
    // Lays out every row for the current width (when needed) and returns them.
    const std::vector<Row>& rows();
    // The rows as far as they are laid out now (what has been shown or asked for).
    const std::vector<Row>& laidOutRows() const { return m_rows; }
    // The row of a checkbox block by its source line, in widget coordinates (scrolled); empty
    // when there is none.
    QRectF checkboxRect(int lineIndex);
    double contentHeight();
    double scrollOffset() const { return m_scroll; }
    void scrollTo(double offset);

    // Parses the body again and lays out the rows the widget shows now (what drawing the note
    // from scratch costs; the rows further down are laid out when they are needed).
    void layoutNow();

signals:
    void checkboxClicked(int lineIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void invalidate();
    void startLayout();
    // Lays out rows (and pieces of a long row) until one reaches below `bottom` (content
    // coordinates) or nothing is left.
    void layoutUntil(double bottom);
    // Adds the next piece of an incomplete row.
    void extendRow(Row& row);
    // Whether every row is laid out whole.
    bool isComplete() const;
    const Row* checkboxAt(QPointF widgetPos);

    QString m_body;
    double m_fontSize = 15;
    double m_opacity = 0.82;
    double m_topInset = 14;
    double m_scroll = 0;
    bool m_dirty = true;
    int m_laidOutWidth = -1;
    std::vector<NoteBlock> m_blocks;  // the parsed body
    std::size_t m_next = 0;           // the first block without a row yet
    double m_nextY = 0;               // the bottom of the last row laid out
    struct Fonts {
        QFont body, heading1, heading2, number;
        double bodyHeight = 0;
        double bulletWidth = 0;
        QString monospaceFamily;
    } m_fonts;
    std::vector<Row> m_rows;
    int m_pressedLine = -1;
};

}  // namespace qv
