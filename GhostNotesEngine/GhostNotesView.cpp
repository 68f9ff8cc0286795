#include "GhostNotesEngine/GhostNotesView.h"

#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/MarkdownLite.h"
#include "GhostNotesEngine/NoteBlocksView.h"
#include "GhostNotesEngine/NotesControls.h"
#include "GhostNotesEngine/NotesIcons.h"
#include "GhostNotesEngine/NotesStyle.h"
#include "GhostNotesEngine/ProbeReportBanner.h"
#include "GhostNotesEngine/StealthSelfCheckProbe.h"
#include "QuillvaneModels/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextCursor>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace qv {
namespace {

QString untitledOr(const QString& title) { return title.isEmpty() ? L(QStringLiteral("Untitled")) : title; }

// Whether the text holds more than a few hundred characters without a space or a line break.
bool hasLongUnbrokenRun(const QString& text) {
    constexpr int longest = 400;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longest) return true;
    }
    return false;
}

// The plain-text editor: a press in it takes the keyboard back for the panel.
class NotesEditor : public QPlainTextEdit {
public:
    NotesEditor(std::function<void()> pressed, QWidget* parent) : QPlainTextEdit(parent), m_pressed(std::move(pressed)) {
        setViewportMargins(10, 0, 10, 10);  // inset 10 left, right and bottom
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (m_pressed) m_pressed();
        QPlainTextEdit::mousePressEvent(event);
    }
    // A note holds at most GhostNoteDocument::maximumBodyLength: a paste or drop takes what
    // fits (the rest stays on the clipboard or with its source), typing stops at the limit.
    void insertFromMimeData(const QMimeData* source) override {
        if (!source || !source->hasText()) return;
        const QString text = source->text();
        const qsizetype fits = room();
        if (text.size() <= fits) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QApplication::beep();
        if (fits <= 0) return;
        qsizetype n = fits;
        if (text.at(n - 1).isHighSurrogate()) --n;
        insertPlainText(text.left(n));
    }
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        const bool types = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\r') ||
                                               text.at(0) == QLatin1Char('\t'));
        if (types && room() < text.size()) {
            QApplication::beep();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (room() < event->commitString().size()) {
            QApplication::beep();
            event->setCommitString(QString());
        }
        QPlainTextEdit::inputMethodEvent(event);
    }

private:
    // Characters that may still go in, in place of the selection.
    qsizetype room() const {
        const QTextCursor c = textCursor();
        const qsizetype length = document()->characterCount() - 1;  // without the closing paragraph mark
        return GhostNoteDocument::maximumBodyLength - (length - (c.selectionEnd() - c.selectionStart()));
    }
    std::function<void()> m_pressed;
};

// A one-line label that shows as much of its text as fits, with an ellipsis, and never asks
// for more room than it is given.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        m_full = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()));
        if (shown != text()) setText(shown);
    }
    QString m_full;
};

// The magenta square of the self-check, over everything at the card's top-left corner, clipped
// by the card's rounded corner.
class MarkerOverlay : public QWidget {
public:
    explicit MarkerOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = int(StealthSelfCheckProbe::markerSide);
        setGeometry(0, 0, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(parentWidget()->rect()), GhostNotesView::cornerRadius, GhostNotesView::cornerRadius);
        p.setClipPath(card);
        p.fillRect(rect(), NotesStyle::markerColour());
    }
};

// The corner handle: reports the drag's translation (global points, y down) to the card.
class ResizeHandle : public QWidget {
public:
    explicit ResizeHandle(GhostNotesView* card) : QWidget(card), m_card(card) {
        setFixedSize(18, 18);
        setCursor(Qt::SizeFDiagCursor);
        setToolTip(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        NotesIcons::paint(p, QStringLiteral("resize-handle"), QRectF(4.5, 4.5, 9, 9), NotesStyle::white(0.5));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        m_press = e->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_press) return;
        const QPointF t = e->globalPosition() - *m_press;
        if (!m_moved && std::abs(t.x()) < 1 && std::abs(t.y()) < 1) return;  // minimum distance 1
        m_moved = true;
        m_card->resizeDragChanged(t);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (m_press && m_moved) m_card->resizeDragEnded();
        m_press.reset();
        m_moved = false;
    }

private:
    GhostNotesView* m_card;
    std::optional<QPointF> m_press;
    bool m_moved = false;
};

QString sliderStyle() {
    return QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgba(255,255,255,60); border-radius: 1px; }"
        "QSlider::sub-page:horizontal { background: rgba(255,255,255,150); border-radius: 1px; }"
        "QSlider::handle:horizontal { width: 10px; height: 10px; margin: -4px 0; border-radius: 5px;"
        " background: rgb(230,230,230); }");
}

}  // namespace

GhostNotesView::GhostNotesView(GhostNotesController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Highlight, QColor(70, 110, 180));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);

    // The rows are placed by hand (layoutRows): a layout would ask the panel for room and grow
    // it, and the frame is the controller's alone.
    buildToolbar();
    m_banner = new ProbeReportBanner(controller, this);

    m_editor = new NotesEditor([this] { if (m_controller) m_controller->editorPressed(); }, this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    m_editor->document()->setDocumentMargin(0);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_controller) return;
        m_editorBody = m_editor->toPlainText();
        m_controller->updateBody(m_editorBody);
    });

    m_blocks = new NoteBlocksView(this);
    connect(m_blocks, &NoteBlocksView::checkboxClicked, this, [this](int line) {
        if (!m_controller) return;
        m_controller->updateBody(MarkdownLite::toggleCheckbox(m_controller->document().markdownBody, line));
    });
    m_blocks->setTopInset(blocksTopInset);

    buildCollapsedRow();

    // Click-through shows on the card while the toolbar is away: the button's icon stays where
    // the button is (the pointer cannot reach through to the toolbar to tell).
    m_clickThroughBadge = new IconButton(QStringLiteral("cursor-arrow-slash"), QString(), this);
    m_clickThroughBadge->setIconColour(NotesStyle::white(0.6));
    m_clickThroughBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_clickThroughBadge->hide();

    m_marker = new MarkerOverlay(this);
    m_marker->hide();
    m_handle = new ResizeHandle(this);
    m_handle->hide();

    connect(controller, &GhostNotesController::documentChanged, this, &GhostNotesView::refreshDocument);
    // The notes list needs no refresh: the menu is built each time it opens.
    connect(controller, &GhostNotesController::appearanceChanged, this, &GhostNotesView::refreshAppearance);
    connect(controller, &GhostNotesController::isEditingChanged, this, &GhostNotesView::refreshEditing);
    connect(controller, &GhostNotesController::probeReportChanged, this, &GhostNotesView::refreshProbe);
    connect(controller, &GhostNotesController::showsProbeReportChanged, this, &GhostNotesView::refreshProbe);
    connect(controller, &GhostNotesController::isProbingChanged, this, &GhostNotesView::refreshProbe);
    connect(controller, &GhostNotesController::showsProbeMarkerChanged, this, [this] {
        m_marker->setVisible(m_controller && m_controller->showsProbeMarker());
        m_marker->raise();
        m_marker->repaint();
    });

    setHelpTexts();
    refreshDocument();
    refreshAppearance();
    refreshEditing();
    refreshProbe();
}

GhostNotesView::~GhostNotesView() = default;

void GhostNotesView::buildToolbar() {
    m_toolbar = new QWidget(this);

    m_toolbarDot = new StatusDot(m_toolbar);
    connect(m_toolbarDot, &QAbstractButton::clicked, this, &GhostNotesView::runCheckButton);

    m_notesMenuButton = new QToolButton(m_toolbar);
    m_notesMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_notesMenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_notesMenuButton->setFont(NotesStyle::font(11, QFont::DemiBold));
    m_notesMenuButton->setFocusPolicy(Qt::NoFocus);
    m_notesMenuButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: rgba(255,255,255,191); border: none; background: transparent; padding: 0 12px 0 0; }"
        "QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; width: 7px; }"));
    m_menu = new QMenu(m_notesMenuButton);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { notesMenu(); });
    m_notesMenuButton->setMenu(m_menu);
    // What the button adds around its text (the menu indicator's room).
    m_notesMenuButton->setText(QStringLiteral("x"));
    m_menuChrome = m_notesMenuButton->sizeHint().width() -
                   QFontMetrics(m_notesMenuButton->font()).horizontalAdvance(QStringLiteral("x"));

    m_opacityIcon = new QLabel(m_toolbar);
    m_opacityIcon->setPixmap(NotesIcons::pixmap(QStringLiteral("circle-lefthalf"), 10, NotesStyle::white(0.6), devicePixelRatioF()));
    m_opacityIcon->setAlignment(Qt::AlignCenter);

    m_opacity = new QSlider(Qt::Horizontal, m_toolbar);
    m_opacity->setRange(30, 95);
    m_opacity->setFocusPolicy(Qt::NoFocus);
    m_opacity->setStyleSheet(sliderStyle());
    connect(m_opacity, &QSlider::valueChanged, this, [this](int v) {
        if (m_controller) m_controller->setOpacity(v / 100.0);
    });

    const auto icon = [this](const QString& name, const QString& help, auto action) {
        auto* b = new IconButton(name, help, m_toolbar);
        connect(b, &QAbstractButton::clicked, this, action);
        return b;
    };
    m_smaller = icon(QStringLiteral("text-smaller"), QString(), [this] { m_controller->adjustFontSize(-1); });
    m_larger = icon(QStringLiteral("text-larger"), QString(), [this] { m_controller->adjustFontSize(1); });
    m_clickThrough = icon(QStringLiteral("cursor-arrow"), QString(),
                          [this] { m_controller->setClickThrough(!m_controller->appearance().isClickThrough); });
    m_edit = icon(QStringLiteral("pencil"), QString(), [this] { m_controller->setEditing(!m_controller->isEditing()); });
    m_collapse = icon(QStringLiteral("chevron-up"), QString(), [this] { m_controller->setCollapsed(true); });
    m_hide = icon(QStringLiteral("eye-slash"), QString(), [this] { m_controller->hideImmediately(); });
}

void GhostNotesView::setHelpTexts() {
    const QString check = L(QStringLiteral("Stealth check: test whether a full-screen share would show these notes"));
    m_toolbarDot->setToolTip(check);
    m_collapsedDot->setToolTip(check);
    m_smaller->setToolTip(L(QStringLiteral("Smaller text")));
    m_larger->setToolTip(L(QStringLiteral("Larger text")));
    m_clickThrough->setToolTip(
        L(QStringLiteral("Click-through: clicks go to the window below. Hold Super+Alt to grab the notes again")));
    m_collapse->setToolTip(L(QStringLiteral("Collapse to one line")));
    m_hide->setToolTip(L(QStringLiteral("Hide now (Ctrl+Alt+Super+H)")));
    m_expand->setToolTip(L(QStringLiteral("Expand")));
}

void GhostNotesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !m_expand) return;
    setHelpTexts();
    if (m_controller) m_edit->setToolTip(m_controller->isEditing() ? L(QStringLiteral("Done")) : L(QStringLiteral("Edit")));
    refreshDocument();
    refreshProbe();
}

GhostNotesView::ToolbarPlan GhostNotesView::toolbarPlan(int width, int menuIdealWidth) {
    // Left to right: inset 10, dot 16, 6, notes menu, flexible space (at least 4, with 6 on
    // either side), opacity icon 12 and 6, slider and 6, six icon buttons of 20 with 6 between
    // them, inset 10. The buttons and the dot always show; what is left goes, in this order, to
    // the notes menu up to 40, the slider at 30, the opacity icon, the slider up to its full 60,
    // and the notes menu up to its whole title. Nothing ever asks for more than `width`.
    constexpr int fixed = 10 + 16 + 6 + (6 + 4 + 6) + (6 * 20 + 5 * 6) + 10;
    constexpr int menuFloor = 40, sliderMin = 30, sliderFull = 60, opacityIcon = 12 + 6;
    ToolbarPlan plan;
    int free = width - fixed;
    const int menuIdeal = std::max(0, menuIdealWidth);
    plan.menuWidth = std::clamp(std::min(menuIdeal, menuFloor), 0, std::max(0, free));
    free -= plan.menuWidth;
    if (free >= sliderMin + 6) {
        plan.sliderWidth = sliderMin;
        free -= sliderMin + 6;
        if (free >= opacityIcon) {
            plan.showsOpacityIcon = true;
            free -= opacityIcon;
        }
        const int more = std::min(sliderFull - sliderMin, free);
        plan.sliderWidth += more;
        free -= more;
    }
    plan.menuWidth += std::clamp(menuIdeal - plan.menuWidth, 0, std::max(0, free));
    return plan;
}

void GhostNotesView::layoutToolbar() {
    if (!m_controller) return;
    const int w = m_toolbar->width();
    constexpr int top = 8, band = 20;
    const QString title = untitledOr(m_controller->document().title).left(maxShownCharacters);
    const QFontMetrics fm(m_notesMenuButton->font());
    const ToolbarPlan plan = toolbarPlan(w, m_menuChrome + fm.horizontalAdvance(title));

    int x = 10;
    m_toolbarDot->setGeometry(x, top + (band - 16) / 2, 16, 16);
    x += 16 + 6;
    const int room = std::max(0, plan.menuWidth - m_menuChrome);
    const QString shown = fm.horizontalAdvance(title) <= room ? title : fm.elidedText(title, Qt::ElideRight, room);
    if (shown != m_notesMenuButton->text()) m_notesMenuButton->setText(shown);
    m_notesMenuButton->setGeometry(x, top, plan.menuWidth, band);
    m_notesMenuButton->setVisible(plan.menuWidth > 0);

    x = w - 10;
    for (IconButton* b : {m_hide, m_collapse, m_edit, m_clickThrough, m_larger, m_smaller}) {
        x -= 20;
        b->setGeometry(x, top, 20, band);
        x -= 6;
    }
    m_opacity->setVisible(plan.sliderWidth > 0);
    if (plan.sliderWidth > 0) {
        x -= plan.sliderWidth;
        m_opacity->setGeometry(x, top, plan.sliderWidth, band);
        x -= 6;
    }
    m_opacityIcon->setVisible(plan.showsOpacityIcon);
    if (plan.showsOpacityIcon) m_opacityIcon->setGeometry(x - 12, top + (band - 12) / 2, 12, 12);
}

void GhostNotesView::buildCollapsedRow() {
    m_collapsedRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_collapsedRow);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    m_collapsedDot = new StatusDot(m_collapsedRow);
    connect(m_collapsedDot, &QAbstractButton::clicked, this, &GhostNotesView::runCheckButton);
    row->addWidget(m_collapsedDot, 0, Qt::AlignVCenter);
    m_collapsedLabel = new ElidingLabel(m_collapsedRow);
    m_collapsedLabel->setTextFormat(Qt::PlainText);
    m_collapsedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_collapsedLabel, 1, Qt::AlignVCenter);
    m_collapsedBadge = new IconButton(QStringLiteral("cursor-arrow-slash"), QString(), m_collapsedRow);
    m_collapsedBadge->setIconColour(NotesStyle::white(0.6));
    m_collapsedBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_collapsedBadge->hide();
    row->addWidget(m_collapsedBadge, 0, Qt::AlignVCenter);
    m_expand = new IconButton(QStringLiteral("chevron-down"), QString(), m_collapsedRow);
    connect(m_expand, &QAbstractButton::clicked, this, [this] { m_controller->setCollapsed(false); });
    row->addWidget(m_expand, 0, Qt::AlignVCenter);
}

QMenu* GhostNotesView::notesMenu() {
    m_menu->clear();
    if (!m_controller) return m_menu;
    for (const GhostNoteDocument& note : m_controller->notes()) {
        QAction* a = m_menu->addAction(untitledOr(note.title));
        a->setData(note.id);
        const QUuid id = note.id;
        connect(a, &QAction::triggered, this, [this, id] {
            if (m_controller && m_controller->onSelectNote) m_controller->onSelectNote(id);
        });
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(L(QStringLiteral("New note"))), &QAction::triggered, this, [this] {
        if (m_controller && m_controller->onNewNote) m_controller->onNewNote();
    });
    connect(m_menu->addAction(L(QStringLiteral("Snap to the top of the screen"))), &QAction::triggered, this,
            [this] { m_controller->snapToNotch(); });
    if (m_controller->hasSecondaryDisplay()) {
        connect(m_menu->addAction(L(QStringLiteral("Move to the other display"))), &QAction::triggered, this,
                [this] { m_controller->moveToSecondaryDisplay(); });
    }
    return m_menu;
}

StatusDot* GhostNotesView::statusDot() const {
    return m_controller && m_controller->appearance().isCollapsed ? m_collapsedDot : m_toolbarDot;
}

void GhostNotesView::runCheckButton() {
    if (!m_controller) return;
    if (m_controller->showsProbeReport()) {
        m_controller->setShowsProbeReport(false);
        return;
    }
    m_controller->runStealthSelfCheck();
}

// --- state -----------------------------------------------------------------------------------

void GhostNotesView::refreshDocument() {
    if (!m_controller) return;
    const GhostNoteDocument& doc = m_controller->document();
    // The title never widens the toolbar: it is cut to what the notes menu has room for.
    layoutToolbar();
    m_blocks->setBody(doc.markdownBody);
    if (m_controller->appearance().isCollapsed) refreshCollapsedLabel();
    if (m_controller->isEditing()) syncEditor();
}

void GhostNotesView::syncEditor() {
    const QString& body = m_controller->document().markdownBody;
    // The editor's own text coming back needs nothing (and reading the editor's text is not free).
    if (body == m_editorBody) return;
    m_editorBody = body;
    // The body changed from elsewhere (a checkbox, another note): keep the cursor where it was as
    // far as the new text allows.
    const QSignalBlocker block(m_editor);
    const int position = m_editor->textCursor().position();
    const int scroll = m_editor->verticalScrollBar()->value();
    // Breaking lines at word boundaries costs the square of a word's length: a text holding an
    // endless word (a pasted key, a line of a million characters) is broken anywhere instead.
    m_editor->setWordWrapMode(hasLongUnbrokenRun(body) ? QTextOption::WrapAnywhere
                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_editor->setPlainText(body);
    QTextCursor c = m_editor->textCursor();
    c.setPosition(std::min<int>(position, int(body.size())));
    m_editor->setTextCursor(c);
    m_editor->verticalScrollBar()->setValue(scroll);
}

void GhostNotesView::refreshAppearance() {
    if (!m_controller) return;
    const GhostNotesAppearance& a = m_controller->appearance();
    {
        const QSignalBlocker block(m_opacity);
        m_opacity->setValue(int(std::lround(a.opacity * 100)));
    }
    m_editor->setFont(NotesStyle::monospaceFont(a.fontSize));
    m_blocks->setFontSize(a.fontSize);
    m_blocks->setPanelOpacity(a.opacity);
    m_clickThrough->setIconName(a.isClickThrough ? QStringLiteral("cursor-arrow-slash") : QStringLiteral("cursor-arrow"));
    const double textAlpha = NotesStyle::textOpacity(a.opacity);
    m_collapsedLabel->setFont(NotesStyle::font(a.fontSize, QFont::DemiBold));
    QPalette pal = m_collapsedLabel->palette();
    pal.setColor(QPalette::WindowText, NotesStyle::white(textAlpha));
    m_collapsedLabel->setPalette(pal);
    m_collapsedBadge->setVisible(a.isClickThrough);
    if (a.isCollapsed) refreshCollapsedLabel();
    refreshChrome();
    update();
}

void GhostNotesView::refreshCollapsedLabel() {
    // One line, cut to a length that can be measured at once whatever the note's first line
    // holds; the label cuts it further with an ellipsis to the room the row leaves it.
    static_cast<ElidingLabel*>(m_collapsedLabel)
        ->setFullText(MarkdownLite::firstLine(m_controller->document().markdownBody).left(maxShownCharacters));
}

void GhostNotesView::refreshEditing() {
    if (!m_controller) return;
    const bool editing = m_controller->isEditing();
    m_edit->setIconName(editing ? QStringLiteral("checkmark") : QStringLiteral("pencil"));
    m_edit->setToolTip(editing ? L(QStringLiteral("Done")) : L(QStringLiteral("Edit")));
    if (editing) syncEditor();
    refreshChrome();
    if (editing) m_editor->setFocus(Qt::OtherFocusReason);
}

void GhostNotesView::refreshProbe() {
    if (!m_controller) return;
    m_toolbarDot->setState(m_controller->isProbing(), m_controller->probeReport());
    m_collapsedDot->setState(m_controller->isProbing(), m_controller->probeReport());
    if (m_controller->probeReport()) m_banner->setReport(*m_controller->probeReport());
    refreshChrome();
}

bool GhostNotesView::isToolbarShown() const {
    if (!m_controller || m_controller->appearance().isCollapsed) return false;
    return m_hovering || m_controller->isEditing() || m_controller->showsProbeReport();
}

// Which rows show: collapsed row, or toolbar / banner / editor or blocks.
void GhostNotesView::refreshChrome() {
    if (!m_controller) return;
    const bool collapsed = m_controller->appearance().isCollapsed;
    const bool editing = m_controller->isEditing();
    const bool toolbar = isToolbarShown();
    m_collapsedRow->setVisible(collapsed);
    m_toolbar->setVisible(toolbar);
    m_banner->setVisible(!collapsed && m_controller->showsProbeReport() && m_controller->probeReport().has_value());
    m_editor->setVisible(!collapsed && editing);
    m_blocks->setVisible(!collapsed && !editing);
    m_clickThroughBadge->setVisible(!collapsed && !toolbar && m_controller->appearance().isClickThrough);
    m_handle->setVisible(m_hovering && !collapsed);
    layoutRows();
}

// The rows of the card, top to bottom, in the card's own size. The toolbar's band is kept
// while the toolbar is away, so nothing below it moves when the pointer comes and goes (a
// click aimed at a checkbox lands on it); only the banner, which the user calls up, pushes
// the content down.
void GhostNotesView::layoutRows() {
    if (!m_controller) return;
    const int w = width(), h = height();
    if (m_controller->appearance().isCollapsed) {
        m_collapsedRow->setGeometry(0, 0, w, h);
    } else {
        m_toolbar->setGeometry(0, 0, w, toolbarHeight);
        layoutToolbar();
        int y = toolbarHeight;
        if (m_banner->isVisibleTo(this)) {
            const int bh = std::min(m_banner->heightForWidth(w), std::max(0, h - y));
            m_banner->setGeometry(0, y, w, bh);
            y += bh;
        }
        m_editor->setGeometry(0, y, w, std::max(0, h - y));
        m_blocks->setGeometry(0, y, w, std::max(0, h - y));
        m_clickThroughBadge->setGeometry(m_clickThrough->geometry().translated(m_toolbar->pos()));
    }
    placeOverlays();
}

void GhostNotesView::setOpaqueCard(bool opaque) {
    if (opaque == m_opaque) return;
    m_opaque = opaque;
    update();
}

void GhostNotesView::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    refreshChrome();
    update();
}

void GhostNotesView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void GhostNotesView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void GhostNotesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void GhostNotesView::placeOverlays() {
    m_handle->move(width() - 4 - m_handle->width(), height() - 4 - m_handle->height());
    m_handle->raise();
    m_marker->raise();
}

// --- resize and move ---------------------------------------------------------------------------

void GhostNotesView::resizeDragChanged(QPointF translation) {
    if (!m_controller) return;
    const QPointF applied = m_resizeStart.value_or(QPointF());
    const QPointF change = translation - applied;
    m_controller->resize(Size{change.x(), change.y()});
    m_resizeStart = translation;
}

void GhostNotesView::resizeDragEnded() {
    m_resizeStart.reset();
    if (m_controller && m_controller->onAppearanceChanged) m_controller->onAppearanceChanged(m_controller->appearance());
}

void GhostNotesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_controller || !m_controller->panel() ||
        window() != m_controller->panel()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragPress = event->globalPosition();
    const Rect frame = m_controller->services().panels->frame(m_controller->panel());
    m_dragOrigin = QPointF(frame.minX(), frame.minY());
    event->accept();
}

void GhostNotesView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragPress || !m_controller) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF d = event->globalPosition() - *m_dragPress;
    if (d.isNull()) return;
    // Qt's y grows downwards, the design's upwards.
    m_controller->userMovedPanel(Point{m_dragOrigin.x() + d.x(), m_dragOrigin.y() - d.y()});
}

void GhostNotesView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragPress.reset();
    QWidget::mouseReleaseEvent(event);
}

// --- painting ------------------------------------------------------------------------------------

void GhostNotesView::paintEvent(QPaintEvent*) {
    if (!m_controller) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath card;
    card.addRoundedRect(r, cornerRadius, cornerRadius);
    QColor fill(Qt::black);
    fill.setAlphaF(m_opaque ? 1.0f : float(m_controller->appearance().opacity));
    p.fillPath(card, fill);
    // A 1 point border inside the edge.
    QPainterPath border;
    border.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    p.setPen(QPen(NotesStyle::white(m_hovering ? 0.18 : 0.06), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

}  // namespace qv
