// The notes view inside the real notes panel widget, on Qt's offscreen platform with the
// in-memory platform layer: clicks on checkbox rows, the editor, the toolbar's coming and going,
// the notes menu, the resize handle, the background drag, the report banner and the status dot.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "GhostNotesEngine/NoteBlocksView.h"
#include "GhostNotesEngine/NotesControls.h"
#include "GhostNotesEngine/NotesIcons.h"
#include "GhostNotesEngine/NotesStyle.h"
#include "GhostNotesEngine/ProbeReportBanner.h"
#include "Platform/Fake/FakePlatform.h"
#include "QuillvaneModels/L10n.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QClipboard>
#include <QMimeData>
#include <QApplication>
#include <QTextCursor>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

using platform::FakePlatform;

struct Panel {
    FakePlatform platform;
    std::unique_ptr<GhostNotesController> controller;
    int appearanceReports = 0;
    int documentReports = 0;

    explicit Panel(const QString& body, double height = 300) {
        GhostNotesAppearance a;
        a.height = height;
        controller = std::make_unique<GhostNotesController>(
            GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Talk"), body, Date{}}, a, platform.services());
        controller->onAppearanceChanged = [this](const GhostNotesAppearance&) { ++appearanceReports; };
        controller->onDocumentChanged = [this](const GhostNoteDocument&) { ++documentReports; };
        controller->show();
    }
    GhostNotesView& view() const { return *controller->panel()->view(); }
    QString body() const { return controller->document().markdownBody; }
};

TEST(GhostNotesView, ALanguageChangeShowsAtOnceInEveryHelpText) {
    Panel p(QStringLiteral("text"));
    GhostNotesView& v = p.view();
    ASSERT_EQ(v.smallerButton()->toolTip(), QStringLiteral("Smaller text"));
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&v, &change);
    const struct {
        IconButton* button;
        const char* english;
    } cases[] = {
        {v.smallerButton(), "Smaller text"},
        {v.largerButton(), "Larger text"},
        {v.editButton(), "Edit"},
        {v.collapseButton(), "Collapse to one line"},
        {v.hideButton(), "Hide now (Ctrl+Alt+Super+H)"},
        {v.expandButton(), "Expand"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->toolTip(), L(QString::fromUtf8(c.english))) << c.english;
        EXPECT_NE(c.button->toolTip(), QString::fromUtf8(c.english)) << c.english;
    }
    CoreL10n::setLanguageOverride(std::nullopt);
}

TEST(GhostNotesView, ClickingACheckboxRowFlipsExactlyThatLine) {
    const QString body = QStringLiteral("# Plan\n- [ ] first\nA paragraph with [ ] inside\n  * [X] second\nlast");
    Panel p(body);
    NoteBlocksView* blocks = p.view().blocksView();
    struct Step {
        int line;
        QString expected;
    } steps[] = {
        {1, QStringLiteral("# Plan\n- [x] first\nA paragraph with [ ] inside\n  * [X] second\nlast")},
        {3, QStringLiteral("# Plan\n- [x] first\nA paragraph with [ ] inside\n  * [ ] second\nlast")},
        {1, QStringLiteral("# Plan\n- [ ] first\nA paragraph with [ ] inside\n  * [ ] second\nlast")},
    };
    int reports = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        const QRectF row = blocks->checkboxRect(s.line);
        ASSERT_FALSE(row.isEmpty());
        QTest::mouseClick(blocks, Qt::LeftButton, {}, row.center().toPoint());
        EXPECT_EQ(p.body(), s.expected);
        EXPECT_EQ(p.documentReports, ++reports);
    }
    // The paragraph holding "[ ]" is no checkbox row: a click there changes nothing.
    EXPECT_TRUE(blocks->checkboxRect(2).isEmpty());
    const auto& rows = blocks->rows();
    ASSERT_EQ(rows.size(), 5u);
    QTest::mouseClick(blocks, Qt::LeftButton, {}, rows[2].rect.center().toPoint());
    EXPECT_EQ(p.documentReports, reports);
    // The rows follow the new body: line 1 is unchecked again.
    EXPECT_EQ(rows[1].block, NoteBlock::checkbox(false, QStringLiteral("first"), 1));
}

TEST(GhostNotesView, EditorRoundTripKeepsTheCursorWhereTheUserTypes) {
    Panel p(QStringLiteral("# Talk\n- [ ] open"));
    QPlainTextEdit* editor = p.view().editor();
    EXPECT_FALSE(editor->isVisibleTo(&p.view()));
    p.controller->setEditing(true);
    ASSERT_TRUE(editor->isVisibleTo(&p.view()));
    EXPECT_FALSE(p.view().blocksView()->isVisibleTo(&p.view()));
    EXPECT_EQ(editor->toPlainText(), p.body());

    QTextCursor c = editor->textCursor();
    c.setPosition(2);  // after "# "
    editor->setTextCursor(c);
    QTest::keyClicks(editor, QStringLiteral("My "));
    EXPECT_EQ(p.body(), QStringLiteral("# My Talk\n- [ ] open"));
    EXPECT_EQ(p.controller->document().title, QStringLiteral("My Talk"));
    EXPECT_EQ(editor->textCursor().position(), 5);
    EXPECT_EQ(p.documentReports, 3);  // one per keystroke, no echo from the refresh

    // A change from elsewhere while editing: the editor follows, the cursor stays put.
    p.controller->toggleCheckbox(1);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("# My Talk\n- [x] open"));
    EXPECT_EQ(editor->textCursor().position(), 5);
    EXPECT_EQ(p.documentReports, 4);

    // Done: the rendered blocks come back with the new text.
    p.controller->setEditing(false);
    EXPECT_TRUE(p.view().blocksView()->isVisibleTo(&p.view()));
    EXPECT_EQ(p.view().blocksView()->rows().front().block, NoteBlock::heading(1, QStringLiteral("My Talk")));
}

TEST(GhostNotesView, ALongNoteLaysOutWhatShowsFirstAndScrollsToItsEnd) {
    QString body;
    for (int i = 0; i < 200; ++i) body += QStringLiteral("- [ ] item %1 with **bold** text\n").arg(i);
    body += QStringLiteral("- [ ] last");
    NoteBlocksView lazy;
    lazy.resize(420, 300);
    lazy.setBody(body);
    lazy.layoutNow();
    QImage img(420, 300, QImage::Format_ARGB32_Premultiplied);
    lazy.render(&img);
    // The same rows, at the same places, as a view that laid out everything at once.
    NoteBlocksView whole;
    whole.resize(420, 300);
    whole.setBody(body);
    const auto& all = whole.rows();
    const auto& rows = lazy.rows();
    ASSERT_EQ(rows.size(), 201u);
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); i += 25) EXPECT_EQ(rows[i].rect, all[i].rect) << i;
    EXPECT_GT(lazy.contentHeight(), 2000);
    // Scrolling stops at the end; the last row is then on show and takes clicks.
    lazy.scrollTo(1e9);
    EXPECT_DOUBLE_EQ(lazy.scrollOffset(), lazy.contentHeight() - 300);
    const QRectF last = lazy.checkboxRect(200);
    EXPECT_GT(last.top(), 0);
    EXPECT_LT(last.bottom(), 300);
    int clicked = -1;
    QObject::connect(&lazy, &NoteBlocksView::checkboxClicked, [&](int line) { clicked = line; });
    lazy.show();
    QTest::mouseClick(&lazy, Qt::LeftButton, {}, last.center().toPoint());
    EXPECT_EQ(clicked, 200);
}

TEST(GhostNotesView, ToolbarShowsWhileHoveredEditingOrReporting) {
    struct Case {
        const char* name;
        bool hover, editing, banner, collapsed;
        bool toolbar;
    } cases[] = {
        {"nothing", false, false, false, false, false},
        {"hover", true, false, false, false, true},
        {"editing", false, true, false, false, true},
        {"banner", false, false, true, false, true},
        {"collapsed, hovered", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(QStringLiteral("text"));
        GhostNotesView& v = p.view();
        if (c.banner) {
            p.controller->setProbeReport(StealthProbeReport{StealthProbeStatus::failed, {}, {}, {}});
            p.controller->setShowsProbeReport(true);
        }
        p.controller->setEditing(c.editing);
        if (c.collapsed) p.controller->setCollapsed(true);
        v.setHovering(c.hover);
        EXPECT_EQ(v.isToolbarShown(), c.toolbar);
        EXPECT_EQ(v.toolbar()->isVisibleTo(&v), c.toolbar);
        EXPECT_EQ(v.resizeHandle()->isVisibleTo(&v), c.hover && !c.collapsed);  // the handle follows the pointer only
        EXPECT_EQ(v.collapsedRow()->isVisibleTo(&v), c.collapsed);
        EXPECT_EQ(v.banner()->isVisibleTo(&v), c.banner);
    }
    // While editing the edit button reads Done with a check mark.
    Panel p(QStringLiteral("x"));
    p.controller->setEditing(true);
    EXPECT_EQ(p.view().editButton()->iconName(), QStringLiteral("checkmark"));
    EXPECT_EQ(p.view().editButton()->toolTip(), QStringLiteral("Done"));
    p.controller->setEditing(false);
    EXPECT_EQ(p.view().editButton()->iconName(), QStringLiteral("pencil"));
    EXPECT_EQ(p.view().editButton()->toolTip(), QStringLiteral("Edit"));
}

// Only the controller sizes the panel: nothing the view shows (the toolbar on hover, a long
// title, editing, the collapsed row) makes the frame differ from the appearance, and every
// control of the toolbar lies inside the card.
TEST(GhostNotesView, TheFrameIsTheControllersWhateverTheViewShows) {
    const QString longTitle = QStringLiteral("A title of thirty-nine characters, long");
    struct Case {
        const char* name;
        double width, height;
        bool hover, editing, collapsed;
        QString body;
    } cases[] = {
        {"narrowest, hovered", 260, 160, true, false, false, QStringLiteral("# Talk")},
        {"narrowest, a 39-character title", 260, 160, true, false, false, QStringLiteral("# ") + longTitle},
        {"default width, a 39-character title", 420, 160, true, false, false, QStringLiteral("# ") + longTitle},
        {"a long first line typed", 420, 160, false, true, false, QString(300, u'w')},
        {"editing at the lowest height", 260, 90, false, true, false, QStringLiteral("- [ ] a\n- [ ] b")},
        {"collapsed at a large font", 260, 160, true, false, true, QStringLiteral("# ") + longTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(QStringLiteral("x"), c.height);
        p.controller->resize(Size{c.width - 420, 0});
        if (c.collapsed) {
            for (int i = 0; i < 20; ++i) p.controller->adjustFontSize(1);
            p.controller->setCollapsed(true);
        }
        p.controller->setEditing(c.editing);
        p.controller->updateBody(c.body);
        p.view().setHovering(c.hover);
        QCoreApplication::processEvents();
        const Rect frame = p.platform.panels->frame(p.controller->panel());
        EXPECT_EQ(frame.size, (Size{c.width, c.collapsed ? 44.0 : c.height}));
        EXPECT_EQ(p.view().size(), QSize(int(c.width), int(frame.size.height)));
        if (c.collapsed) continue;
        QWidget* toolbar = p.view().toolbar();
        EXPECT_EQ(toolbar->width(), int(c.width));
        int right = 0;
        for (QWidget* w : toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisibleTo(toolbar)) continue;
            EXPECT_GE(w->x(), 10) << w->metaObject()->className();
            EXPECT_LE(w->geometry().right() + 1, int(c.width) - 10) << w->metaObject()->className();
            right = std::max(right, w->geometry().right() + 1);
        }
        EXPECT_EQ(right, int(c.width) - 10);  // the hide button ends the row
        EXPECT_LE(p.view().notesMenuButton()->x() + p.view().notesMenuButton()->width() + 16,
                  (p.view().opacitySlider()->isVisibleTo(toolbar) ? p.view().opacitySlider()->x() : p.view().smallerButton()->x()));
    }
}

TEST(GhostNotesView, TheToolbarGivesUpTheOpacityControlsBeforeItCouldGrow) {
    using Plan = GhostNotesView::ToolbarPlan;
    struct Case {
        int width, menuIdeal;
        Plan plan;
    } cases[] = {
        {420, 60, {60, 60, true}},     // everything, the title whole
        {420, 300, {128, 60, true}},   // a long title is cut to what is left
        {300, 300, {40, 46, false}},   // the slider before the rest of the title
        {260, 300, {52, 0, false}},    // the narrowest panel: the buttons and the title
        {260, 30, {30, 0, false}},     // a short title keeps its own width
        {900, 300, {300, 60, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.menuIdeal);
        EXPECT_EQ(GhostNotesView::toolbarPlan(c.width, c.menuIdeal), c.plan);
    }
    // Whatever the title, the row never needs more than it is given.
    for (int width = 260; width <= 900; width += 7)
        for (int ideal : {0, 25, 90, 400, 5000}) {
            const Plan plan = GhostNotesView::toolbarPlan(width, ideal);
            const int used = 10 + 16 + 6 + plan.menuWidth + 16 + (plan.showsOpacityIcon ? 18 : 0) +
                             (plan.sliderWidth > 0 ? plan.sliderWidth + 6 : 0) + 150 + 10;
            EXPECT_LE(used, width) << width << " " << ideal;
            EXPECT_LE(plan.menuWidth, ideal);
        }
}

// The rows stay where they are when the toolbar comes and goes, so a click aimed at a checkbox
// as the pointer arrives lands on that checkbox.
TEST(GhostNotesView, TheRowsHoldStillWhenTheToolbarShows) {
    Panel p(QStringLiteral("- [ ] first\n- [ ] second"), 200);
    GhostNotesView& v = p.view();
    const auto rowInCard = [&](int line) {
        return v.blocksView()->checkboxRect(line).translated(QPointF(v.blocksView()->mapTo(&v, QPoint(0, 0))));
    };
    const QRectF still = rowInCard(0);
    ASSERT_FALSE(still.isEmpty());
    v.setHovering(true);
    ASSERT_TRUE(v.isToolbarShown());
    EXPECT_EQ(rowInCard(0), still);
    // The first row lies below the toolbar's band, never under it.
    EXPECT_GE(still.top(), GhostNotesView::toolbarHeight);
    v.setHovering(false);
    EXPECT_EQ(rowInCard(0), still);
    // A click where the second row was before the pointer came ticks the second row.
    v.setHovering(true);
    const QPoint target = v.blocksView()->mapFrom(&v, rowInCard(1).center().toPoint());
    QTest::mouseClick(v.blocksView(), Qt::LeftButton, {}, target);
    EXPECT_EQ(p.body(), QStringLiteral("- [ ] first\n- [x] second"));
}

// Click-through has a sign on the card that needs no hover (the pointer goes through): the
// button's icon where the button is, and in the collapsed row.
TEST(GhostNotesView, ClickThroughShowsOnTheCardWithoutThePointer) {
    Panel p(QStringLiteral("text"), 160);
    GhostNotesView& v = p.view();
    const auto shot = [&] { return v.grab().toImage(); };
    const QRect place = v.clickThroughButton()->geometry().translated(v.toolbar()->pos());
    const QImage off = shot().copy(place);
    EXPECT_FALSE(v.clickThroughBadge()->isVisibleTo(&v));

    p.controller->setClickThrough(true);
    EXPECT_TRUE(v.clickThroughBadge()->isVisibleTo(&v));
    EXPECT_EQ(v.clickThroughBadge()->geometry(), place);
    EXPECT_EQ(v.clickThroughBadge()->iconName(), QStringLiteral("cursor-arrow-slash"));
    const QImage on = shot().copy(place);
    EXPECT_NE(on, off);  // drawn, not only present
    // Held Super+Alt brings the pointer in: the toolbar's own button says it then.
    v.setHovering(true);
    EXPECT_FALSE(v.clickThroughBadge()->isVisibleTo(&v));
    EXPECT_EQ(v.clickThroughButton()->iconName(), QStringLiteral("cursor-arrow-slash"));
    v.setHovering(false);

    p.controller->setCollapsed(true);
    EXPECT_FALSE(v.clickThroughBadge()->isVisibleTo(&v));
    EXPECT_TRUE(v.collapsedClickThroughBadge()->isVisibleTo(&v));
    p.controller->setClickThrough(false);
    EXPECT_FALSE(v.collapsedClickThroughBadge()->isVisibleTo(&v));
}

TEST(GhostNotesView, TheCollapsedLineIsCutToItsRoomWithAnEllipsis) {
    Panel p(QString(5000, u'w'), 160);
    p.controller->setCollapsed(true);
    QLabel* label = p.view().collapsedLabel();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(p.platform.panels->frame(p.controller->panel()).size, (Size{420, 44}));
}

// A note that is one endless line: the panel lays out what shows of it (a piece of a few
// thousand characters), and scrolling lays out further only as far as it goes; the pieces join
// up to the whole text with the line breaks one layout of the whole would make.
TEST(GhostNotesView, AnEndlessLineIsLaidOutOnlyAsFarAsItShows) {
    const QString word(300000, u'w');
    Panel p(word, 300);
    NoteBlocksView* blocks = p.view().blocksView();
    (void)p.view().grab();
    ASSERT_EQ(blocks->laidOutRows().size(), 1u);
    EXPECT_LE(blocks->laidOutRows().front().laidOut, 5000);
    EXPECT_FALSE(blocks->laidOutRows().front().complete);
    // A wheel step goes a little further, not to the end.
    blocks->scrollTo(500);
    EXPECT_DOUBLE_EQ(blocks->scrollOffset(), 500);
    EXPECT_LT(blocks->laidOutRows().front().laidOut, 20000);
    // To the end: all of it, in order.
    blocks->scrollTo(1e12);
    const auto& row = blocks->rows().front();
    EXPECT_TRUE(row.complete);
    QString joined;
    for (const NoteBlocksView::Piece& piece : row.pieces) joined += piece.layout->text();
    EXPECT_EQ(joined, word);
    EXPECT_DOUBLE_EQ(blocks->scrollOffset(), blocks->contentHeight() - blocks->height());

    // The pieces break lines where one layout of the whole text does.
    QString sentence;
    for (int i = 0; sentence.size() < 9000; ++i) sentence += QStringLiteral("word%1 and more ").arg(i);
    Panel q(sentence.trimmed(), 300);
    const auto& pieced = q.view().blocksView()->rows().front();
    ASSERT_GT(pieced.pieces.size(), 2u);
    QStringList piecedLines;
    for (const NoteBlocksView::Piece& piece : pieced.pieces)
        for (int i = 0; i < piece.layout->lineCount(); ++i)
            piecedLines << piece.layout->text().mid(piece.layout->lineAt(i).textStart(), piece.layout->lineAt(i).textLength());
    QTextLayout whole(sentence.trimmed(), q.view().blocksView()->font());
    whole.setFont(pieced.pieces.front().layout->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    QStringList wholeLines;
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine()) {
        line.setLineWidth(pieced.textWidth);
        wholeLines << whole.text().mid(line.textStart(), line.textLength());
    }
    whole.endLayout();
    EXPECT_EQ(piecedLines, wholeLines);

    // Editing it: the editor breaks the endless word anywhere (at word boundaries that costs the
    // square of its length); an ordinary note keeps word wrapping.
    p.controller->setEditing(true);
    EXPECT_EQ(p.view().editor()->wordWrapMode(), QTextOption::WrapAnywhere);
    q.controller->setEditing(true);
    EXPECT_EQ(q.view().editor()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST(GhostNotesView, TheEditorTakesNoMoreThanANoteHolds) {
    const qsizetype max = GhostNoteDocument::maximumBodyLength;
    Panel p(QStringLiteral("# Talk\n"));
    p.controller->setEditing(true);
    QPlainTextEdit* editor = p.view().editor();
    editor->moveCursor(QTextCursor::End);
    // A paste of a ten-megabyte line: what fits goes in, the rest never reaches the editor.
    auto* huge = new QMimeData;  // the clipboard owns it
    huge->setText(QString(10 * 1024 * 1024, QLatin1Char('x')));
    QApplication::clipboard()->setMimeData(huge, QClipboard::Clipboard);
    editor->paste();
    QApplication::clipboard()->clear();
    EXPECT_EQ(p.body().size(), max);
    EXPECT_TRUE(p.body().startsWith(QStringLiteral("# Talk\nxxx")));
    // Full: typing adds nothing; replacing a selection still works.
    QTest::keyClicks(editor, QStringLiteral("yz"));
    EXPECT_EQ(p.body().size(), max);
    EXPECT_FALSE(p.body().contains(QLatin1Char('y')));
    QTextCursor c = editor->textCursor();
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    QTest::keyClicks(editor, QStringLiteral("%"));
    EXPECT_TRUE(p.body().startsWith(QStringLiteral("% Talk")));
    EXPECT_EQ(p.body().size(), max);
}

TEST(GhostNotesView, NotesMenuListsTheNotesThenItsActions) {
    for (int displays : {1, 2}) {
        SCOPED_TRACE(displays);
        Panel p(QStringLiteral("# Talk"));
        if (displays == 2)
            p.platform.screens->addDisplay(platform::FakeScreens::makeDisplay(2, Rect(1920, 0, 1280, 1024)));
        const GhostNoteDocument a{QUuid::createUuid(), QStringLiteral("Talk"), {}, {}};
        const GhostNoteDocument b{QUuid::createUuid(), QString(), {}, {}};
        p.controller->setNotes({a, b});
        QUuid selected;
        int newNotes = 0;
        p.controller->onSelectNote = [&](const QUuid& id) { selected = id; };
        p.controller->onNewNote = [&] { ++newNotes; };

        QMenu* menu = p.view().notesMenu();
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
        QStringList expected = {QStringLiteral("Talk"), QStringLiteral("Untitled"), QStringLiteral("--"),
                                QStringLiteral("New note"), QStringLiteral("Snap to the top of the screen")};
        if (displays == 2) expected << QStringLiteral("Move to the other display");
        EXPECT_EQ(texts, expected);

        menu->actions()[1]->trigger();
        EXPECT_EQ(selected, b.id);
        menu->actions()[3]->trigger();
        EXPECT_EQ(newNotes, 1);
        // The label is the note's title, or "Untitled".
        EXPECT_EQ(p.view().notesMenuButton()->text(), QStringLiteral("Talk"));
        GhostNoteDocument untitled = p.controller->document();
        untitled.title.clear();
        p.controller->setDocument(untitled);
        EXPECT_EQ(p.view().notesMenuButton()->text(), QStringLiteral("Untitled"));
    }
}

TEST(GhostNotesView, ResizeHandleAppliesEachChangeSoAClampedDragShrinksAtOnce) {
    Panel p(QStringLiteral("x"), 160);
    GhostNotesView& v = p.view();
    v.resizeDragChanged(QPointF(600, 0));   // 420 + 600 is past 900
    EXPECT_EQ(p.controller->appearance().width, 900);
    v.resizeDragChanged(QPointF(500, -100));  // 100 back: shrinks from the limit at once
    EXPECT_EQ(p.controller->appearance().width, 800);
    EXPECT_EQ(p.controller->appearance().height, 90);  // 160 - 100, clamped
    EXPECT_EQ(p.appearanceReports, 0);
    EXPECT_EQ(v.resizeStart(), QPointF(500, -100));
    v.resizeDragEnded();
    EXPECT_FALSE(v.resizeStart());
    EXPECT_EQ(p.appearanceReports, 1);
    EXPECT_EQ(p.platform.panels->frame(p.controller->panel()).size, (Size{800, 90}));
}

TEST(GhostNotesView, DraggingTheBackgroundMovesThePanelAsTheUsersMove) {
    Panel p(QStringLiteral("Some text to drag by"), 160);
    GhostNotesView& v = p.view();
    const Rect before = p.platform.panels->frame(p.controller->panel());
    QWidget* target = v.blocksView();  // the text is background: not a control
    const QPoint start(200, 100);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    const QPoint end = target->mapTo(&v, QPoint(250, 140));
    QMouseEvent move(QEvent::MouseMove, QPointF(end), v.mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&v, &move);  // the view holds the press
    QTest::mouseRelease(&v, Qt::LeftButton, {}, end);
    const Rect after = p.platform.panels->frame(p.controller->panel());
    EXPECT_EQ(after.origin, (Point{before.minX() + 50, before.minY() - 40}));
    EXPECT_GE(p.appearanceReports, 1);
    EXPECT_FALSE(p.controller->appearance().snapToNotch);
    EXPECT_EQ(p.controller->appearance().customOrigin, after.origin);
}

TEST(GhostNotesView, OutsideChangesRefreshTheControlsWithoutWritingBack) {
    Panel p(QStringLiteral("**Bold** start\nmore"));
    GhostNotesAppearance a = p.controller->appearance();
    a.opacity = 0.5;
    a.isClickThrough = true;
    p.controller->setAppearance(a);
    EXPECT_EQ(p.view().opacitySlider()->value(), 50);
    EXPECT_EQ(p.view().clickThroughButton()->iconName(), QStringLiteral("cursor-arrow-slash"));
    EXPECT_EQ(p.appearanceReports, 0);
    // The slider is the user's: it sets the opacity.
    p.view().opacitySlider()->setValue(70);
    EXPECT_DOUBLE_EQ(p.controller->appearance().opacity, 0.7);
    EXPECT_EQ(p.appearanceReports, 1);
    // The collapsed row shows the first block's text as written.
    p.controller->setCollapsed(true);
    EXPECT_EQ(p.view().collapsedLabel()->text(), QStringLiteral("**Bold** start"));
    EXPECT_EQ(NotesStyle::textOpacity(0.3), 0.6);
    EXPECT_EQ(NotesStyle::textOpacity(0.7), 1.0);
}

TEST(ProbeReportBanner, EachStatusHasItsTextTintAndActions) {
    struct Case {
        StealthProbeStatus status;
        QString title;
        QString messageStart;
        QColor tint;
        QStringList actionsOneDisplay;
    } cases[] = {
        {StealthProbeStatus::hiddenInFullDisplayCapture, QStringLiteral("Hidden from full-screen capture on this computer"),
         QStringLiteral("A full-display capture just now did not include these notes."), NotesStyle::green(), {}},
        {StealthProbeStatus::visibleInFullDisplayCapture, QStringLiteral("Visible when you share your entire screen"),
         QStringLiteral("On Linux (X11), every app that shares or records the entire screen can see these notes."),
         NotesStyle::orange(), {QStringLiteral("Hide now (Ctrl+Alt+Super+H)")}},
        {StealthProbeStatus::permissionRequired, QStringLiteral("Screen capture is not available for the check"),
         QStringLiteral("The check needs an X11 session in which the screen can be captured."), NotesStyle::gray(), {}},
        {StealthProbeStatus::failed, QStringLiteral("The check could not run"),
         QStringLiteral("Show the notes on screen and try again."), NotesStyle::gray(), {}},
        {StealthProbeStatus::unknown, QStringLiteral("The check could not run"),
         QStringLiteral("Show the notes on screen and try again."), NotesStyle::gray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StealthProbeStatuses::rawValue(c.status).toStdString());
        for (int displays : {1, 2}) {
            Panel p(QStringLiteral("x"));
            if (displays == 2)
                p.platform.screens->addDisplay(platform::FakeScreens::makeDisplay(2, Rect(1920, 0, 1280, 1024)));
            p.controller->setProbeReport(StealthProbeReport{c.status, QStringLiteral("Debian"), Date{}, std::nullopt});
            p.controller->setShowsProbeReport(true);
            ProbeReportBanner* banner = p.view().banner();
            ASSERT_TRUE(banner->isVisibleTo(&p.view()));
            EXPECT_EQ(banner->titleText(), c.title);
            EXPECT_TRUE(banner->messageText().startsWith(c.messageStart)) << banner->messageText().toStdString();
            EXPECT_FALSE(banner->messageText().contains(QStringLiteral("Mac")));
            EXPECT_EQ(banner->tint(), c.tint);
            QStringList actions;
            for (QPushButton* b : banner->actionButtons()) actions << b->text();
            QStringList expected = c.actionsOneDisplay;
            if (displays == 2 && !expected.isEmpty()) expected.prepend(QStringLiteral("Move to the other display"));
            EXPECT_EQ(actions, expected);
        }
    }
}

TEST(ProbeReportBanner, ButtonsActOnTheController) {
    Panel p(QStringLiteral("x"));
    p.platform.screens->addDisplay(platform::FakeScreens::makeDisplay(2, Rect(1920, 0, 1280, 1024)));
    p.controller->setProbeReport(
        StealthProbeReport{StealthProbeStatus::visibleInFullDisplayCapture, {}, {}, QStringLiteral("marker 90%")});
    p.controller->setShowsProbeReport(true);
    const QList<QPushButton*> buttons = p.view().banner()->actionButtons();
    ASSERT_EQ(buttons.size(), 2);
    buttons[0]->click();  // to the other display
    EXPECT_FALSE(p.controller->currentScreenIsPrimary());
    p.view().banner()->closeButton()->click();
    EXPECT_FALSE(p.controller->showsProbeReport());
    EXPECT_TRUE(p.controller->probeReport());  // the report stays for the dot
    p.controller->setShowsProbeReport(true);
    p.view().banner()->actionButtons().back()->click();  // hide now
    EXPECT_FALSE(p.controller->isVisible());
}

TEST(StatusDot, ColourFollowsTheLastReport) {
    struct Case {
        std::optional<StealthProbeStatus> status;
        QColor colour;
    } cases[] = {
        {std::nullopt, NotesStyle::white(0.45)},
        {StealthProbeStatus::unknown, NotesStyle::white(0.45)},
        {StealthProbeStatus::hiddenInFullDisplayCapture, NotesStyle::green()},
        {StealthProbeStatus::visibleInFullDisplayCapture, NotesStyle::orange()},
        {StealthProbeStatus::permissionRequired, NotesStyle::gray()},
        {StealthProbeStatus::failed, NotesStyle::gray()},
    };
    for (const Case& c : cases) {
        std::optional<StealthProbeReport> r;
        if (c.status) r = StealthProbeReport{*c.status, {}, {}, {}};
        EXPECT_EQ(StatusDot::colourFor(r), c.colour);
        StatusDot dot;
        dot.setState(false, r);
        EXPECT_EQ(dot.colour(), c.colour);
        // The circle is drawn in the colour at the centre of the 16 x 16 frame.
        QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        dot.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor centre = img.pixelColor(8, 8);  // the circle over its own glow
        EXPECT_GE(centre.alphaF(), c.colour.alphaF() - 0.02);
        EXPECT_NEAR(centre.red(), c.colour.red(), 3);
        EXPECT_NEAR(centre.green(), c.colour.green(), 3);
        EXPECT_NEAR(centre.blue(), c.colour.blue(), 3);
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // nothing in the frame's corner
    }
}

TEST(StatusDot, TheCheckButtonClosesAnOpenBannerFirst) {
    Panel p(QStringLiteral("x"));
    p.controller->setProbeReport(StealthProbeReport{StealthProbeStatus::failed, {}, {}, {}});
    p.controller->setShowsProbeReport(true);
    StatusDot* dot = p.view().statusDot();
    dot->click();
    EXPECT_FALSE(p.controller->showsProbeReport());
    EXPECT_FALSE(p.controller->isProbing());
    dot->click();  // the next click starts a check
    EXPECT_TRUE(p.controller->isProbing());
    EXPECT_TRUE(dot->isProbing());
    p.platform.advance(0.2);
    EXPECT_FALSE(p.controller->isProbing());
    EXPECT_FALSE(dot->isProbing());
    EXPECT_TRUE(p.controller->showsProbeReport());
}

TEST(NotesIcons, EveryIconOfThePanelExistsAndIsTinted) {
    for (const char* name : {"checkmark-shield-fill", "checkmark-square-fill", "checkmark", "chevron-down", "chevron-up",
                             "circle-lefthalf", "cursor-arrow-slash", "cursor-arrow", "exclamation-triangle-fill",
                             "eye-slash", "pencil", "question-circle-fill", "resize-handle", "square", "text-larger",
                             "text-smaller", "xmark"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(NotesIcons::exists(QString::fromLatin1(name)));
        const QImage img = NotesIcons::pixmap(QString::fromLatin1(name), 24, QColor(255, 149, 0), 1).toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200) {
                    ++inked;
                    EXPECT_NEAR(c.red(), 255, 2);
                    EXPECT_NEAR(c.green(), 149, 2);
                }
            }
        EXPECT_GT(inked, 10);
    }
    EXPECT_FALSE(NotesIcons::exists(QStringLiteral("no-such-icon")));
    // The check of a filled square is cut out: the card shows through in its middle.
    const QImage square = NotesIcons::pixmap(QStringLiteral("checkmark-square-fill"), 24, Qt::white, 1).toImage();
    EXPECT_LT(square.pixelColor(11, 15).alpha(), 60);
    EXPECT_GT(square.pixelColor(5, 5).alpha(), 200);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(GhostNotesTexts, EveryPanelTextHasAChineseTranslationAndIsShownInIt) {
    const char* keys[] = {
        "Hidden from full-screen capture on this computer",
        "A full-display capture just now did not include these notes.",
        "Visible when you share your entire screen",
        "On Linux (X11), every app that shares or records the entire screen can see these notes. Share a single "
        "window instead, keep the notes on a display you don't share, or hide them with Ctrl+Alt+Super+H.",
        "Screen capture is not available for the check",
        "The check needs an X11 session in which the screen can be captured.",
        "The check could not run",
        "Show the notes on screen and try again.",
        "Move to the other display",
        "Hide now (Ctrl+Alt+Super+H)",
        "Stealth check: test whether a full-screen share would show these notes",
        "Smaller text",
        "Larger text",
        "Click-through: clicks go to the window below. Hold Super+Alt to grab the notes again",
        "Edit",
        "Done",
        "Collapse to one line",
        "Expand",
        "Untitled",
        "New note",
        "Snap to the top of the screen",
    };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const QString english = QString::fromUtf8(key);
        const QString chinese = CoreL10n::string(english, QStringLiteral("zh-Hans"));
        EXPECT_NE(chinese, english);
        EXPECT_FALSE(english.contains(QStringLiteral("Mac")) || english.contains(QStringLiteral("System Settings")));
    }
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    {
        Panel p(QStringLiteral("x"));
        p.controller->setProbeReport(StealthProbeReport{StealthProbeStatus::visibleInFullDisplayCapture, {}, {}, {}});
        p.controller->setShowsProbeReport(true);
        EXPECT_EQ(p.view().banner()->titleText(), CoreL10n::string(QString::fromUtf8(keys[2]), QStringLiteral("zh-Hans")));
        EXPECT_EQ(p.view().hideButton()->toolTip(), CoreL10n::string(QString::fromUtf8(keys[9]), QStringLiteral("zh-Hans")));
    }
    CoreL10n::setLanguageOverride(std::nullopt);
}

}  // namespace
}  // namespace qv
