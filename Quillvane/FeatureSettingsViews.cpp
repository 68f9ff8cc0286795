#include "Quillvane/FeatureSettingsViews.h"

#include "Quillvane/ShieldCoordinator.h"
#include "QuillvaneModels/L10n.h"

#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qv {

using namespace SettingsKit;

namespace {

QString lookSymbol(RedactionStyle style) {
    switch (style) {
    case RedactionStyle::frostedBlur: return QStringLiteral("drop.halffull");
    case RedactionStyle::heavyPixelate: return QStringLiteral("square.grid.3x3.fill");
    case RedactionStyle::solidRedaction: return QStringLiteral("rectangle.fill");
    }
    return {};
}

void showIndex(QComboBox* box, int index) {
    const QSignalBlocker b(box);
    box->setCurrentIndex(index);
}

}  // namespace

// ---- Privacy masks --------------------------------------------------------------------------

KeywordsEdit::KeywordsEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChanged, this, &KeywordsEdit::fitHeight);
    fitHeight();
}

void KeywordsEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else {
            emit submitted();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void KeywordsEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

int KeywordsEdit::visualLineCount() const {
    // Lines as shown: a long paragraph wrapped at the editor's width counts once per line.
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (layout) layout->ensureBlockLayout(block);
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    return lines;
}

void KeywordsEdit::fitHeight() {
    const int line = fontMetrics().lineSpacing();
    const int lines = std::clamp(visualLineCount(), 3, 6);
    const int margins = int(document()->documentMargin() * 2) + frameWidth() * 2 + contentsMargins().top() +
                        contentsMargins().bottom();
    setFixedHeight(lines * line + margins);
}

PrivacySettingsView::PrivacySettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent), m_pin(new QCheckBox), m_keywords(new KeywordsEdit), m_count(nullptr) {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Masks you draw (Ctrl+Alt+Super+M)")), &form);
    m_manualLook = makeLookPicker();
    addLabelledRow(form, L(QStringLiteral("Look")), m_manualLook);
    connect(m_manualLook, &QComboBox::currentIndexChanged, this, [this](int i) {
        // No hook: masks on screen keep their look, the next drawn takes this one.
        m_coordinator.mutateSettings([i](AppSettings& s) { s.manualMaskStyle = RedactionStyles::allCases[i]; });
    });
    m_pin->setText(L(QStringLiteral("Pin new masks to the window under them")));
    addWideRow(form, m_pin);
    connect(m_pin, &QCheckBox::toggled, this,
            [this](bool on) { m_coordinator.mutateSettings([on](AppSettings& s) { s.pinManualMasksToWindows = on; }); });
    addWideRow(form, caption(L(QStringLiteral(
                         "A pinned mask moves with its window and hides when the window is covered or minimized. Right-click a mask for more options."))));

    addSection(L(QStringLiteral("Auto-redaction")), &form);
    m_autoLook = makeLookPicker();
    addLabelledRow(form, L(QStringLiteral("Look")), m_autoLook);
    connect(m_autoLook, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_coordinator.mutateSettings([i](AppSettings& s) { s.autoMaskStyle = RedactionStyles::allCases[i]; });
    });
    addWideRow(form, caption(L(QStringLiteral(
                         "Text recognition runs on this computer with Tesseract. Screenshots are never saved or uploaded."))));

    addSection(L(QStringLiteral("What to look for")), &form);
    for (SensitiveCategory category : SensitiveCategories::allCases) {
        if (category == SensitiveCategory::customKeyword) continue;
        auto* box = new QCheckBox(SensitiveCategories::displayName(category));
        m_categories.insert(category, box);
        addWideRow(form, box);
        connect(box, &QCheckBox::toggled, this, [this, category](bool on) {
            m_coordinator.mutateSettings([&](AppSettings& s) {
                if (on) s.detection.enabledCategories.insert(category);
                else s.detection.enabledCategories.erase(category);
            });
        });
    }

    addSection(L(QStringLiteral("Your own keywords")), &form);
    const QString placeholder = L(QStringLiteral("Client names, project code names… separated by commas or new lines"));
    m_keywords->setPlaceholderText(placeholder);
    m_keywords->setAccessibleName(placeholder);
    addWideRow(form, m_keywords);
    connect(m_keywords, &KeywordsEdit::submitted, this, &PrivacySettingsView::saveKeywords);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    m_count = caption(QString());
    h->addWidget(m_count, 1);
    auto* save = new QPushButton(L(QStringLiteral("Save keywords")));
    connect(save, &QPushButton::clicked, this, &PrivacySettingsView::saveKeywords);
    h->addWidget(save);
    addWideRow(form, row);
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

QComboBox* PrivacySettingsView::makeLookPicker() {
    auto* box = new QComboBox;
    for (RedactionStyle style : RedactionStyles::allCases)
        box->addItem(symbolIcon(lookSymbol(style), secondary(this)), RedactionStyles::displayName(style));
    return box;
}

void PrivacySettingsView::refresh() {
    const AppSettings& s = m_coordinator.settings();
    const auto indexOf = [](RedactionStyle style) {
        return int(std::find(RedactionStyles::allCases.begin(), RedactionStyles::allCases.end(), style) -
                   RedactionStyles::allCases.begin());
    };
    showIndex(m_manualLook, indexOf(s.manualMaskStyle));
    showIndex(m_autoLook, indexOf(s.autoMaskStyle));
    showChecked(m_pin, s.pinManualMasksToWindows);
    for (auto it = m_categories.begin(); it != m_categories.end(); ++it)
        showChecked(it.value(), s.detection.enabledCategories.contains(it.key()));
    m_count->setText(LF(QStringLiteral("%d keywords"), qint64(s.detection.customKeywords.size())));
}

void PrivacySettingsView::paneShown() { loadKeywords(); }

void PrivacySettingsView::loadKeywords() {
    m_keywords->setPlainText(m_coordinator.settings().detection.customKeywords.join(QStringLiteral(", ")));
}

void PrivacySettingsView::saveKeywords() {
    const QStringList list = SensitiveDetectionConfig::parseKeywords(m_keywords->toPlainText());
    m_coordinator.mutateSettings([&](AppSettings& s) { s.detection.customKeywords = list; });
    m_coordinator.mutateSettings([&](AppSettings& s) {
        if (list.isEmpty()) s.detection.enabledCategories.erase(SensitiveCategory::customKeyword);
        else s.detection.enabledCategories.insert(SensitiveCategory::customKeyword);
    });
    // The editor keeps the text as typed until the pane is shown again.
}

// ---- Ghost Notes ----------------------------------------------------------------------------

void StealthStatusLabel::setStatus(StealthProbeStatus status) {
    const QColor grey = secondary(this);
    switch (status) {
    case StealthProbeStatus::unknown: set(QStringLiteral("questionmark.circle"), L(QStringLiteral("Not checked yet")), grey); break;
    case StealthProbeStatus::hiddenInFullDisplayCapture:
        set(QStringLiteral("checkmark.seal.fill"), L(QStringLiteral("Hidden from screen capture")), shieldGreen());
        break;
    case StealthProbeStatus::visibleInFullDisplayCapture:
        set(QStringLiteral("exclamationmark.triangle.fill"), L(QStringLiteral("Visible in full-screen capture")), orange());
        break;
    case StealthProbeStatus::permissionRequired:
        set(QStringLiteral("lock.fill"), L(QStringLiteral("Needs Screen Recording")), grey);
        break;
    case StealthProbeStatus::failed: set(QStringLiteral("xmark.octagon"), L(QStringLiteral("Check failed")), red()); break;
    }
}

NotesSettingsView::NotesSettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent), m_visibility(new QPushButton), m_rowsBox(new QWidget),
      m_rowsLayout(new QVBoxLayout(m_rowsBox)), m_newNote(new QPushButton(L(QStringLiteral("New note")))),
      m_opacity(new ValueSlider(GhostNotesAppearance::opacityRange.lower, GhostNotesAppearance::opacityRange.upper)),
      m_fontSize(new ValueSlider(GhostNotesAppearance::fontSizeRange.lower, GhostNotesAppearance::fontSizeRange.upper, 1)),
      m_clickThrough(new QCheckBox), m_snap(new QCheckBox), m_check(new QPushButton), m_status(new StealthStatusLabel) {
    QFormLayout* form = nullptr;
    addSection(QString(), &form);
    addWideRow(form, paragraph(L(QStringLiteral(
                         "Ghost Notes float above your slides and windows. Sharing a single window leaves them out; a whole-screen share or recording shows them."))));
    auto* vis = new QWidget;
    auto* vh = new QHBoxLayout(vis);
    vh->setContentsMargins(0, 0, 0, 0);
    vh->addWidget(m_visibility);
    vh->addStretch(1);
    auto* keys = new QLabel(QStringLiteral("Ctrl+Alt+Super+H"));
    QPalette kp = keys->palette();
    kp.setColor(QPalette::WindowText, secondary(keys));
    keys->setPalette(kp);
    vh->addWidget(keys);
    addWideRow(form, vis);
    connect(m_visibility, &QPushButton::clicked, this, &NotesSettingsView::toggleNotesVisibility);

    addSection(L(QStringLiteral("Notes")), &form);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    addWideRow(form, m_rowsBox);
    m_newNote->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_newNote, &QPushButton::clicked, this, [this] { m_coordinator.newNote(); });
    addWideRow(form, m_newNote);
    m_capped = caption(QString());
    m_capped->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList cut;
    for (const SettingsStore::CappedNote& note : m_coordinator.store().cappedNotes())
        cut << LF("“%@” was longer than %d characters, which a note can hold. It now keeps its first %d; its whole text is in %@.",
                  note.title, int(GhostNoteDocument::maximumBodyLength), int(GhostNoteDocument::maximumBodyLength),
                  QDir::toNativeSeparators(note.keptFile));
    m_capped->setText(cut.join(QLatin1Char('\n')));
    m_capped->setVisible(!cut.isEmpty());
    addWideRow(form, m_capped);
    addWideRow(form, caption(L(QStringLiteral(
                         "Edit a note right in its floating panel: hover it and click the pencil. Markdown headings, lists and [ ] checkboxes work."))));

    addSection(L(QStringLiteral("Appearance")), &form);
    addLabelledRow(form, L(QStringLiteral("Opacity")), m_opacity);
    addLabelledRow(form, L(QStringLiteral("Text size")), m_fontSize);
    m_clickThrough->setText(L(QStringLiteral("Clicks pass through the notes (hold Super+Alt to grab them)")));
    m_snap->setText(L(QStringLiteral("Keep the notes at the top centre of the screen")));
    addWideRow(form, m_clickThrough);
    addWideRow(form, m_snap);
    connect(m_opacity, &ValueSlider::valueEdited, this, &NotesSettingsView::writeNotesOpacity);
    connect(m_fontSize, &ValueSlider::valueEdited, this, &NotesSettingsView::writeNotesFontSize);
    connect(m_clickThrough, &QCheckBox::toggled, this, &NotesSettingsView::writeClickThrough);
    connect(m_snap, &QCheckBox::toggled, this, &NotesSettingsView::writeSnapToNotch);

    addSection(L(QStringLiteral("Stealth self-check")), &form);
    addWideRow(form, caption(L(QStringLiteral(
                         "Checks, on this computer and desktop, whether a full-screen capture can see the notes. Needs Screen Recording."))));
    auto* check = new QWidget;
    auto* ch = new QHBoxLayout(check);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(m_check);
    ch->addStretch(1);
    ch->addWidget(m_status);
    addWideRow(form, check);
    connect(m_check, &QPushButton::clicked, this, &NotesSettingsView::runStealthCheck);
    addWideRow(form, caption(L(QStringLiteral(
                         "Important: share a single window or app instead of the entire screen when you can. A whole-screen share or recording shows the notes."))));
    column()->addStretch(1);

    GhostNotesController& notes = m_coordinator.ghostNotes();
    for (auto signal : {&GhostNotesController::isProbingChanged, &GhostNotesController::probeReportChanged})
        connect(&notes, signal, this, [this] { refresh(); });
    refreshOnCoordinatorChanges();
}

void NotesSettingsView::rebuildRows() {
    for (const NoteRow& r : m_rows) {
        r.mark->parentWidget()->hide();
        r.mark->parentWidget()->deleteLater();
    }
    m_rows.clear();
    for (const GhostNoteDocument& note : m_coordinator.settings().notes) {
        auto* line = new QWidget(m_rowsBox);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        NoteRow row{note.id, new QToolButton(line), new QLineEdit(line), new QToolButton(line)};
        row.mark->setCheckable(true);
        row.mark->setAutoRaise(true);
        row.mark->setIconSize(QSize(18, 18));
        row.mark->setFocusPolicy(Qt::StrongFocus);
        const QUuid id = note.id;
        connect(row.mark, &QToolButton::clicked, this, [this, id] { m_coordinator.selectNote(id); });
        row.title->setPlaceholderText(L(QStringLiteral("Title")));
        row.title->setFrame(false);
        connect(row.title, &QLineEdit::textEdited, this, [this, id](const QString& t) { m_coordinator.renameNote(id, t); });
        row.trash->setAutoRaise(true);
        row.trash->setIcon(symbolIcon(QStringLiteral("trash"), secondary(this)));
        row.trash->setAccessibleName(L(QStringLiteral("Delete note")));
        row.trash->setToolTip(L(QStringLiteral("Delete note")));
        row.trash->setFocusPolicy(Qt::StrongFocus);
        connect(row.trash, &QToolButton::clicked, this, [this, id] { m_coordinator.deleteNote(id); });
        h->addWidget(row.mark);
        h->addWidget(row.title, 1);
        h->addWidget(row.trash);
        m_rowsLayout->addWidget(line);
        line->show();
        m_rows.append(row);
    }
    // Tab goes through the rows in order, then to "New note".
    QWidget* previous = m_visibility;
    for (const NoteRow& r : m_rows)
        for (QWidget* w : {static_cast<QWidget*>(r.mark), static_cast<QWidget*>(r.title), static_cast<QWidget*>(r.trash)}) {
            setTabOrder(previous, w);
            previous = w;
        }
    setTabOrder(previous, m_newNote);
}

void NotesSettingsView::refresh() {
    const AppSettings& s = m_coordinator.settings();
    bool sameIds = int(s.notes.size()) == m_rows.size();
    for (int i = 0; sameIds && i < m_rows.size(); ++i) sameIds = m_rows[i].id == s.notes[size_t(i)].id;
    if (!sameIds) rebuildRows();
    const bool canDelete = s.notes.size() >= 2;
    for (int i = 0; i < m_rows.size(); ++i) {
        const GhostNoteDocument& note = s.notes[size_t(i)];
        const NoteRow& r = m_rows[i];
        const bool active = s.activeNoteID && *s.activeNoteID == note.id;
        showChecked(r.mark, active);
        r.mark->setIcon(active ? symbolIcon(QStringLiteral("largecircle.fill.circle"), palette().color(QPalette::Highlight))
                               : symbolIcon(QStringLiteral("circle"), secondary(this)));
        r.mark->setAccessibleName(note.title.isEmpty() ? L(QStringLiteral("Title")) : note.title);
        if (r.title->text() != note.title) {
            const QSignalBlocker b(r.title);
            r.title->setText(note.title);
        }
        r.title->setAccessibleName(L(QStringLiteral("Title")));
        r.trash->setVisible(canDelete);
    }
    m_visibility->setText(m_coordinator.isNotesVisible() ? L(QStringLiteral("Hide Ghost Notes"))
                                                         : L(QStringLiteral("Show Ghost Notes")));
    m_opacity->showValue(s.notesAppearance.opacity);
    m_fontSize->showValue(s.notesAppearance.fontSize);
    showChecked(m_clickThrough, s.notesAppearance.isClickThrough);
    showChecked(m_snap, s.notesAppearance.snapToNotch);
    const GhostNotesController& notes = m_coordinator.ghostNotes();
    const bool busy = m_checkRunning || notes.isProbing();
    m_check->setText(busy ? L(QStringLiteral("Checking…")) : L(QStringLiteral("Run the check")));
    setBusy(m_check, busy);
    m_status->setVisible(notes.probeReport().has_value());
    if (notes.probeReport()) m_status->setStatus(notes.probeReport()->status);
}

void NotesSettingsView::toggleNotesVisibility() {
    // The same as the hot key: hiding also tells the shield the panel is no longer its own.
    m_coordinator.handleHotkey(GlobalHotkeyCenter::Action::toggleNotes, true);
}

void NotesSettingsView::runStealthCheck() {
    if (m_checkRunning) return;
    m_checkRunning = true;
    refresh();
    QPointer<NotesSettingsView> self(this);
    m_coordinator.runStealthSelfCheck([self] {
        if (!self) return;
        self->m_checkRunning = false;
        self->refresh();
    });
}

void NotesSettingsView::writeNotesOpacity(double v) {
    m_coordinator.mutateSettings([v](AppSettings& s) { s.notesAppearance.opacity = v; });
}

void NotesSettingsView::writeNotesFontSize(double v) {
    m_coordinator.mutateSettings([v](AppSettings& s) { s.notesAppearance.fontSize = v; });
}

void NotesSettingsView::writeClickThrough(bool on) {
    m_coordinator.mutateSettings([on](AppSettings& s) { s.notesAppearance.isClickThrough = on; });
}

void NotesSettingsView::writeSnapToNotch(bool on) {
    m_coordinator.mutateSettings([on](AppSettings& s) { s.notesAppearance.snapToNotch = on; });
}

// ---- Presenter tools ------------------------------------------------------------------------

PresenterSettingsView::PresenterSettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent),
      m_size(new ValueSlider(SpotlightConfig::radiusRange.lower, SpotlightConfig::radiusRange.upper)),
      m_dim(new ValueSlider(SpotlightConfig::dimRange.lower, SpotlightConfig::dimRange.upper)), m_hold(new QCheckBox),
      m_ripple(new QCheckBox), m_rippleSize(new ValueSlider(28, 90)), m_keystrokes(new QCheckBox),
      m_modifiersOnly(new QCheckBox) {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Spotlight (Ctrl+Alt+Super+L)")), &form);
    addLabelledRow(form, L(QStringLiteral("Size")), m_size);
    addLabelledRow(form, L(QStringLiteral("Dimming")), m_dim);
    m_hold->setText(L(QStringLiteral("Only while the shortcut is held down")));
    addWideRow(form, m_hold);
    addWideRow(form, caption(L(QStringLiteral("Hold Ctrl+Alt and scroll to resize the spotlight while it's on. Some window managers switch the desktop on Ctrl+Alt+scroll too (openbox does by default)."))));
    connect(m_size, &ValueSlider::valueEdited, this, [this](double v) {
        m_coordinator.mutateSettings([v](AppSettings& s) { s.spotlight.radius = v; });
    });
    connect(m_dim, &ValueSlider::valueEdited, this, [this](double v) {
        m_coordinator.mutateSettings([v](AppSettings& s) { s.spotlight.dimOpacity = v; });
    });
    connect(m_hold, &QCheckBox::toggled, this,
            [this](bool on) { m_coordinator.mutateSettings([on](AppSettings& s) { s.spotlight.holdToActivate = on; }); });

    addSection(L(QStringLiteral("Click ripples")), &form);
    m_ripple->setText(L(QStringLiteral("Show a ripple on every click")));
    addWideRow(form, m_ripple);
    addLabelledRow(form, L(QStringLiteral("Ripple size")), m_rippleSize);
    connect(m_ripple, &QCheckBox::toggled, this, [this](bool on) {
        m_coordinator.setRipple(on);
        refresh();  // the toggle shows what really runs
    });
    connect(m_rippleSize, &ValueSlider::valueEdited, this, [this](double v) {
        m_coordinator.mutateSettings([v](AppSettings& s) { s.spotlight.rippleSize = v; });
    });

    addSection(L(QStringLiteral("Keystroke display")), &form);
    m_keystrokes->setText(L(QStringLiteral("Show keystrokes")));
    m_modifiersOnly->setText(L(QStringLiteral("Only shortcuts (keys pressed with Ctrl, Alt or Super)")));
    addWideRow(form, m_keystrokes);
    addWideRow(form, m_modifiersOnly);
    addWideRow(form, caption(L(QStringLiteral(
                         "Nothing is shown while you type into a password field the desktop's accessibility reports (terminals are not covered). Needs Input Monitoring; keys are never recorded."))));
    connect(m_keystrokes, &QCheckBox::toggled, this, [this](bool on) {
        m_coordinator.setKeystrokeHUD(on);
        refresh();  // stays off without Input Monitoring
    });
    connect(m_modifiersOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_coordinator.mutateSettings([on](AppSettings& s) { s.spotlight.keystrokeModifiersOnly = on; });
    });
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

void PresenterSettingsView::refresh() {
    const SpotlightConfig& c = m_coordinator.settings().spotlight;
    m_size->showValue(c.radius);
    m_dim->showValue(c.dimOpacity);
    m_rippleSize->showValue(c.rippleSize);
    showChecked(m_hold, c.holdToActivate);
    showChecked(m_modifiersOnly, c.keystrokeModifiersOnly);
    showChecked(m_ripple, m_coordinator.isRippleOn());
    showChecked(m_keystrokes, m_coordinator.isKeystrokeHUDOn());
}

}  // namespace qv
