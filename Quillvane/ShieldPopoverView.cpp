#include "Quillvane/ShieldPopoverView.h"

#include "Quillvane/SettingsKit.h"
#include "Quillvane/ShellIcons.h"
#include "Quillvane/ShieldCoordinator.h"

#include "QuillvaneModels/L10n.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QFont sized(double points, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPointSizeF(points * 0.75);  // sizes are given in pixels of a 96 dpi screen
    f.setWeight(weight);
    return f;
}

// The English text of a control, looked up again whenever the interface language changes.
constexpr const char* textKey = "quillvaneTextKey";
constexpr const char* toolTipKey = "quillvaneToolTipKey";

template <typename W>
W* keyed(W* widget, const QString& english) {
    widget->setProperty(textKey, english);
    widget->setText(L(english));
    return widget;
}

void keyedToolTip(QWidget* widget, const QString& english) {
    widget->setProperty(toolTipKey, english);
    widget->setToolTip(L(english));
}

QLabel* label(const QString& text, double points, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text);
    l->setFont(sized(points, weight));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
    return line;
}

QString hint(QChar letter) { return QStringLiteral("Ctrl+Alt+Super+") + letter; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CardButton

CardButton::CardButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // As tall as its content at its width (wrapped lines included), never cut to a fixed hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardButton::setLook(const QBrush& fill, const QColor& border, double radius) {
    m_fill = fill;
    m_border = border;
    m_radius = radius;
    update();
}

QSize CardButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(40, 30); }
bool CardButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }
int CardButton::heightForWidth(int width) const {
    return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
}
QSize CardButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(20, 20); }

void CardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(path, m_fill);
    if (isDown()) p.fillPath(path, QColor(0, 0, 0, 28));
    if (m_border.alpha() > 0) p.strokePath(path, QPen(m_border, 1));
    if (hasFocus()) {
        // A ring that reads on every fill (the green main button included): the highlight
        // colour over a thin light line.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), m_radius - 1, m_radius - 1);
        p.strokePath(ring, QPen(QColor(255, 255, 255, 200), 3.5));
        p.strokePath(ring, QPen(palette().highlight().color(), 2));
    }
}

// ---------------------------------------------------------------------------------------------
// ShieldPopoverView

ShieldPopoverView::ShieldPopoverView(ShieldCoordinator& coordinator, Actions actions, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("shieldPopover"));
    setFixedWidth(popoverWidth);
    returnPressesFocusedButtons();
    build();
    using C = ShieldCoordinator;
    for (auto signal : {&C::settingsChanged, &C::isShieldActiveChanged, &C::permissionsChanged,
                        &C::screenCaptureConfirmationChanged, &C::focusInstallationChanged,
                        &C::leftoverHiddenAppsChanged, &C::manualMaskCountChanged, &C::autoMaskCountChanged,
                        &C::masksPausedChanged, &C::isScanningChanged, &C::isSpotlightOnChanged, &C::canDimSpotlightChanged,
                        &C::isRippleOnChanged, &C::isKeystrokeHUDOnChanged, &C::isNotesVisibleChanged,
                        &C::noticeChanged})
        connect(&m_coordinator, signal, this, &ShieldPopoverView::refresh);
    refresh();
}

void ShieldPopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_coordinator.refreshFocusInstallation();
}

QString ShieldPopoverView::profileSummary(const ShieldProfile& p) {
    QStringList items;
    if (p.curtainEnabled) items << L(QStringLiteral("Desktop curtain"));
    if (p.hideApps && !p.hiddenAppBundleIDs.isEmpty())
        items << (p.hiddenAppBundleIDs.size() == 1 ? L(QStringLiteral("Hide 1 app"))
                                                    : LF(QStringLiteral("Hide %d apps"), static_cast<int>(p.hiddenAppBundleIDs.size())));
    if (p.triggerFocusShortcut) items << L(QStringLiteral("Do Not Disturb"));
    if (p.notificationCornerBlockerEnabled) items << L(QStringLiteral("Notification guard"));
    if (p.autoRedactionMode != AutoRedactionMode::off) items << L(QStringLiteral("Auto-redaction"));
    if (p.showGhostNotesOnStart) items << L(QStringLiteral("Ghost Notes"));
    if (items.isEmpty()) return L(QStringLiteral("Nothing is set for this profile yet."));
    return items.join(QStringLiteral(" \u00B7 "));
}

QString ShieldPopoverView::drawMaskDetail(int total, bool paused) {
    if (total < 1) return L(QStringLiteral("Cover any area"));
    if (paused) return L(QStringLiteral("Paused"));
    return LF(QStringLiteral("%d on screen"), total);
}

QColor ShieldPopoverView::secondary(double alpha) const {
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(float(alpha * 0.6));
    return c;
}

QColor ShieldPopoverView::accent(double alpha) const {
    QColor c = palette().color(QPalette::Highlight);
    c.setAlphaF(float(alpha));
    return c;
}

void ShieldPopoverView::setPixmap(QLabel* l, const QString& symbol, double side, const QColor& colour) {
    l->setPixmap(ShellIcons::pixmap(symbol, side, colour, devicePixelRatioF()));
    l->setFixedSize(int(side), int(side));
}

void ShieldPopoverView::build() {
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(14, 14, 14, 14);
    m_root->setSpacing(12);

    m_root->addWidget(buildHeader());
    m_root->addWidget(buildShieldButton());

    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_root->addWidget(m_chipRow);

    buildBanners();
    m_root->addWidget(divider());
    buildTilesAndMaskRow();
    buildAutoRedactionRow();
    buildPresenterRow();
    m_root->addWidget(divider());
    buildFooter();
}

// The banners, in the order they stand: leftover hidden applications, screen capture not tested
// yet, Do Not Disturb scripts missing, the coordinator's notice.
void ShieldPopoverView::buildBanners() {
    buildLeftoverBanner();
    m_captureBanner = buildBannerWithButton(
        QStringLiteral("captureBanner"), QStringLiteral("exclamationmark.circle.fill"), ShellIcons::shieldAmber(),
        QStringLiteral("Screen capture hasn't been tested yet. Test it before you share your screen."),
        QStringLiteral("confirmButton"), QStringLiteral("Confirm…"), SettingsTab::permissions);
    m_focusBanner = buildBannerWithButton(
        QStringLiteral("focusBanner"), QStringLiteral("moon.fill"), QColor(0x58, 0x56, 0xD6),
        QStringLiteral("Do Not Disturb needs two scripts set up once."), QStringLiteral("setUpButton"),
        QStringLiteral("Set up"), SettingsTab::focus);
    buildNoticeBanner();
}

void ShieldPopoverView::buildLeftoverBanner() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* text = label(QString(), 12);
    text->setWordWrap(true);
    v->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* showAgain = keyed(new QPushButton, QStringLiteral("Show them again"));
    showAgain->setObjectName(QStringLiteral("showAgainButton"));
    auto* keep = keyed(new QPushButton, QStringLiteral("Keep hidden"));
    keep->setObjectName(QStringLiteral("keepHiddenButton"));
    for (auto* b : {showAgain, keep}) {
        b->setFont(sized(11));
        row->addWidget(b);
    }
    row->addStretch(1);
    v->addLayout(row);
    connect(showAgain, &QPushButton::clicked, this, [this] { resolveLeftoverApps(true); });
    connect(keep, &QPushButton::clicked, this, [this] { resolveLeftoverApps(false); });
    m_leftoverBanner = buildBanner(QStringLiteral("leftoverBanner"), QStringLiteral("exclamationmark.triangle.fill"),
                                   ShellIcons::shieldAmber(), content, text);
}

ShieldPopoverView::Banner ShieldPopoverView::buildBannerWithButton(const QString& name, const QString& symbol,
                                                                   const QColor& tint, const QString& text,
                                                                   const QString& buttonName,
                                                                   const QString& buttonText, SettingsTab tab) {
    auto* content = new QWidget;
    auto* h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = keyed(label(QString(), 12), text);
    l->setWordWrap(true);
    h->addWidget(l, 1);
    auto* button = keyed(new QPushButton, buttonText);
    button->setObjectName(buttonName);
    button->setFont(sized(11));
    h->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this, tab] {
        if (m_actions.openSettings) m_actions.openSettings(tab);
    });
    return buildBanner(name, symbol, tint, content, l);
}

void ShieldPopoverView::buildNoticeBanner() {
    auto* content = new QWidget;
    auto* h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = label(QString(), 12);
    l->setWordWrap(true);
    h->addWidget(l, 1, Qt::AlignTop);
    auto* dismiss = new QToolButton;
    dismiss->setObjectName(QStringLiteral("dismissNoticeButton"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(QIcon(ShellIcons::pixmap(QStringLiteral("xmark"), 12, secondary(1.0), devicePixelRatioF())));
    keyedToolTip(dismiss, QStringLiteral("Close"));
    h->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QToolButton::clicked, this, [this] { m_coordinator.setNotice(std::nullopt); });
    m_noticeBanner = buildBanner(QStringLiteral("noticeBanner"), QStringLiteral("info.circle.fill"),
                                 QColor(0x0A, 0x84, 0xFF), content, l);
}

// The four tiles and, under them, the mask controls.
void ShieldPopoverView::buildTilesAndMaskRow() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    using A = GlobalHotkeyCenter::Action;
    m_drawTile = buildTile(QStringLiteral("drawMaskTile"), QStringLiteral("rectangle.dashed"), QStringLiteral("Draw mask"),
                           hint(GlobalHotkeyCenter::letter(A::drawMask)));
    m_scanTile = buildTile(QStringLiteral("scanTile"), QStringLiteral("text.viewfinder"), QStringLiteral("Scan screen"),
                           hint(GlobalHotkeyCenter::letter(A::scanNow)));
    m_notesTile = buildTile(QStringLiteral("notesTile"), QStringLiteral("note.text"), QStringLiteral("Ghost Notes"),
                            hint(GlobalHotkeyCenter::letter(A::toggleNotes)));
    m_spotlightTile = buildTile(QStringLiteral("spotlightTile"), QStringLiteral("light.max"), QStringLiteral("Spotlight"),
                                hint(GlobalHotkeyCenter::letter(A::spotlight)));
    grid->addWidget(m_drawTile.button, 0, 0);
    grid->addWidget(m_scanTile.button, 0, 1);
    grid->addWidget(m_notesTile.button, 1, 0);
    grid->addWidget(m_spotlightTile.button, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    connect(m_drawTile.button, &QAbstractButton::clicked, this, [this] {
        if (m_actions.close) m_actions.close();
        m_coordinator.beginDrawingMask();
    });
    connect(m_scanTile.button, &QAbstractButton::clicked, this, [this] {
        if (m_actions.close) m_actions.close();
        m_coordinator.scanNow();
    });
    connect(m_notesTile.button, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleNotes(); });
    connect(m_spotlightTile.button, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleSpotlight(); });

    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addLayout(grid);
    m_maskRow = new QWidget;
    auto* maskLayout = new QHBoxLayout(m_maskRow);
    maskLayout->setContentsMargins(0, 0, 0, 0);
    maskLayout->setSpacing(8);
    m_pauseButton = new QPushButton;
    m_pauseButton->setObjectName(QStringLiteral("pauseMasksButton"));
    m_clearButton = keyed(new QPushButton, QStringLiteral("Clear masks"));
    m_clearButton->setObjectName(QStringLiteral("clearMasksButton"));
    m_clearButton->setIcon(QIcon(ShellIcons::pixmap(QStringLiteral("trash"), 12, QColor(0xD7, 0x30, 0x2A), devicePixelRatioF())));
    m_peekButton = keyed(new QPushButton, QStringLiteral("Peek desktop"));
    m_peekButton->setObjectName(QStringLiteral("peekButton"));
    keyedToolTip(m_peekButton, QStringLiteral("Lifts the curtain for 10 seconds."));
    m_peekButton->setIcon(QIcon(ShellIcons::pixmap(QStringLiteral("eye"), 12, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    for (auto* b : {m_pauseButton, m_clearButton, m_peekButton}) {
        b->setFont(sized(11));
        maskLayout->addWidget(b);
    }
    maskLayout->addStretch(1);
    section->addWidget(m_maskRow);
    m_root->addLayout(section);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { m_coordinator.togglePauseMasks(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_coordinator.maskManager().removeAll(); });
    connect(m_peekButton, &QPushButton::clicked, this, [this] { m_coordinator.peekCurtain(); });

}

// A segmented choice of the three auto-redaction modes.
void ShieldPopoverView::buildAutoRedactionRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel;
    setPixmap(icon, QStringLiteral("eye.slash"), 13, palette().color(QPalette::WindowText));
    row->addWidget(icon);
    auto* title = keyed(label(QString(), 12, QFont::Medium), QStringLiteral("Auto-redaction"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(title);
    row->addStretch(1);
    auto* segments = new QWidget;
    segments->setObjectName(QStringLiteral("autoRedactionPicker"));
    segments->setMaximumWidth(200);
    auto* s = new QHBoxLayout(segments);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(0);
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);
    const std::pair<AutoRedactionMode, QString> modes[] = {
        {AutoRedactionMode::off, QStringLiteral("Off")},
        {AutoRedactionMode::onDemand, QStringLiteral("On demand")},
        {AutoRedactionMode::liveGuard, QStringLiteral("Live guard")},
    };
    for (const auto& [mode, text] : modes) {
        auto* b = keyed(new QPushButton, text);
        b->setCheckable(true);
        b->setFont(sized(11));
        b->setObjectName(QStringLiteral("autoRedactionMode%1").arg(int(mode)));
        m_modeGroup->addButton(b, int(mode));
        s->addWidget(b);
    }
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_refreshing) return;
        m_coordinator.setAutoRedactionMode(static_cast<AutoRedactionMode>(id));
    });
    row->addWidget(segments);
    m_root->addLayout(row);
}

// The presenter check boxes: they show the toolkit's state, not the profile.
void ShieldPopoverView::buildPresenterRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    m_rippleCheck = keyed(new QCheckBox, QStringLiteral("Click ripple"));
    m_rippleCheck->setObjectName(QStringLiteral("rippleCheck"));
    m_keystrokeCheck = keyed(new QCheckBox, QStringLiteral("Keystrokes"));
    m_keystrokeCheck->setObjectName(QStringLiteral("keystrokeCheck"));
    for (auto* c : {m_rippleCheck, m_keystrokeCheck}) {
        c->setFont(sized(12));
        row->addWidget(c);
    }
    row->addStretch(1);
    m_root->addLayout(row);
    connect(m_rippleCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_coordinator.setRipple(on);
        refresh();
    });
    connect(m_keystrokeCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_coordinator.setKeystrokeHUD(on);
        refresh();  // back to off when the display could not start
    });
}

void ShieldPopoverView::buildFooter() {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* settings = keyed(new QPushButton, QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("settingsButton"));
    auto* quit = keyed(new QPushButton, QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quitButton"));
    for (auto* b : {settings, quit}) {
        b->setFlat(true);
        b->setFont(sized(12));
        row->addWidget(b);
    }
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_actions.openSettings) m_actions.openSettings(std::nullopt);
    });
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_actions.quit) m_actions.quit();
    });
    m_root->addLayout(row);
}

QWidget* ShieldPopoverView::buildHeader() {
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel;
    setPixmap(icon, QStringLiteral("shield.lefthalf.filled"), 16, ShellIcons::shieldGreen());
    h->addWidget(icon);
    h->addWidget(label(QStringLiteral("Quillvane"), 14, QFont::DemiBold));
    h->addStretch(1);
    auto* gear = new QToolButton;
    gear->setObjectName(QStringLiteral("gearButton"));
    gear->setAutoRaise(true);
    gear->setIcon(QIcon(ShellIcons::pixmap(QStringLiteral("gearshape"), 16, palette().color(QPalette::WindowText),
                                           devicePixelRatioF())));
    keyedToolTip(gear, QStringLiteral("Settings…"));
    connect(gear, &QToolButton::clicked, this, [this] {
        if (m_actions.openSettings) m_actions.openSettings(std::nullopt);
    });
    h->addWidget(gear);
    return header;
}

QWidget* ShieldPopoverView::buildShieldButton() {
    m_shieldButton = new CardButton;
    m_shieldButton->setObjectName(QStringLiteral("shieldButton"));
    auto* h = new QHBoxLayout(m_shieldButton);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);
    m_shieldSymbol = new QLabel;
    m_shieldSymbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_shieldSymbol->setFixedWidth(34);
    m_shieldSymbol->setAlignment(Qt::AlignCenter);
    h->addWidget(m_shieldSymbol);
    // The title with the key hint trailing on its line, and under them the summary across the
    // whole width: a PC key hint is too long to stand beside both.
    auto* v = new QVBoxLayout;
    v->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_shieldTitle = label(QString(), 15, QFont::DemiBold);
    m_shieldTitle->setObjectName(QStringLiteral("shieldTitle"));
    m_shieldTitle->setWordWrap(true);
    titleRow->addWidget(m_shieldTitle, 1);
    m_shieldHint = label(hint(GlobalHotkeyCenter::letter(GlobalHotkeyCenter::Action::toggleShield)), 11, QFont::Medium);
    m_shieldHint->setObjectName(QStringLiteral("shieldHint"));
    titleRow->addWidget(m_shieldHint, 0, Qt::AlignRight | Qt::AlignVCenter);
    v->addLayout(titleRow);
    m_shieldSummary = label(QString(), 11);
    m_shieldSummary->setWordWrap(true);
    m_shieldSummary->setObjectName(QStringLiteral("profileSummary"));
    v->addWidget(m_shieldSummary);
    // Where the hint goes when the title leaves it no room on its line: under the summary.
    m_hintRow = new QHBoxLayout;
    m_hintRow->addStretch(1);
    v->addLayout(m_hintRow);
    m_titleRow = titleRow;
    h->addLayout(v, 1);
    connect(m_shieldButton, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleShield(); });
    return m_shieldButton;
}

ShieldPopoverView::Banner ShieldPopoverView::buildBanner(const QString& objectName, const QString& symbol,
                                                         const QColor& tint, QWidget* content, QLabel* text) {
    auto* frame = new QFrame;
    frame->setObjectName(objectName);
    QColor fill = tint;
    fill.setAlphaF(0.1f);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border-radius: 9px; }")
                             .arg(objectName)
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha()));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(8);
    auto* icon = new QLabel;
    setPixmap(icon, symbol, 13, tint);
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(content, 1);
    frame->setVisible(false);
    m_root->addWidget(frame);
    return Banner{frame, text};
}

ShieldPopoverView::Tile ShieldPopoverView::buildTile(const QString& objectName, const QString& symbol,
                                                     const QString& title, const QString& shortcut) {
    Tile t;
    t.symbolName = symbol;
    t.button = new CardButton;
    t.button->setObjectName(objectName);
    t.button->setMinimumWidth(10);
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        t.button->setSizePolicy(policy);
    }
    auto* v = new QVBoxLayout(t.button);
    v->setContentsMargins(9, 9, 9, 9);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    t.symbol = new QLabel;
    t.symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(t.symbol);
    top->addStretch(1);
    auto* keys = label(shortcut, 9.5, QFont::Medium);
    QPalette pal = keys->palette();
    pal.setColor(QPalette::WindowText, secondary(1.0));
    keys->setPalette(pal);
    top->addWidget(keys);
    v->addLayout(top);
    t.title = keyed(label(QString(), 12.5, QFont::DemiBold), title);
    v->addWidget(t.title);
    t.detail = label(QString(), 10.5);
    t.detail->setPalette(pal);
    t.detail->setObjectName(objectName + QStringLiteral("Detail"));
    v->addWidget(t.detail);
    return t;
}

void ShieldPopoverView::refreshTile(Tile& t, const QString& detail, bool on) {
    setPixmap(t.symbol, t.symbolName, 15, on ? ShellIcons::shieldGreen() : palette().color(QPalette::WindowText));
    t.detail->setText(detail);
    t.button->setProperty("isOn", on);
    QColor fill = on ? ShellIcons::shieldGreen() : secondary(1.0);
    fill.setAlphaF(on ? 0.14f : 0.08f);
    t.button->setLook(fill, Qt::transparent, 10);
}

void ShieldPopoverView::rebuildChips() {
    const AppSettings& s = m_coordinator.settings();
    QList<QUuid> ids;
    for (const ShieldProfile& p : s.profiles) ids << p.id;
    if (ids != m_chipIds) {
        for (CardButton* chip : m_chips) chip->deleteLater();
        m_chips.clear();
        m_chipIds = ids;
        for (const ShieldProfile& p : s.profiles) {
            auto* chip = new CardButton;
            chip->setObjectName(QStringLiteral("profileChip"));
            chip->setProperty("profileId", p.id.toString());
            {
                QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
                policy.setHeightForWidth(true);
                chip->setSizePolicy(policy);
            }
            auto* v = new QVBoxLayout(chip);
            v->setContentsMargins(chipPadding, 7, chipPadding, 7);
            v->setSpacing(4);
            auto* icon = new QLabel;
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->setObjectName(QStringLiteral("chipIcon"));
            v->addWidget(icon, 0, Qt::AlignHCenter);
            auto* name = label(QString(), 11);
            name->setObjectName(QStringLiteral("chipName"));
            name->setAlignment(Qt::AlignHCenter);
            v->addWidget(name);
            const QUuid id = p.id;
            connect(chip, &QAbstractButton::clicked, this, [this, id] { m_coordinator.setActiveProfile(id); });
            m_chipLayout->addWidget(chip, 1);
            m_chips.push_back(chip);
        }
    }
    for (size_t i = 0; i < m_chips.size() && i < s.profiles.size(); ++i) {
        const ShieldProfile& p = s.profiles[i];
        CardButton* chip = m_chips[i];
        const bool active = p.id == s.activeProfileID;
        chip->setProperty("active", active);
        auto* icon = chip->findChild<QLabel*>(QStringLiteral("chipIcon"));
        setPixmap(icon, p.iconSymbol, 14, palette().color(QPalette::WindowText));
        auto* name = chip->findChild<QLabel*>(QStringLiteral("chipName"));
        // Long names shrink to 0.8 of the size; a name that still does not fit takes a second
        // line at the full size, and only a name too long for two lines is cut.
        const QString text = p.displayName();
        const int available = chipTextWidth(int(s.profiles.size()));
        const QFont full = sized(11, active ? QFont::DemiBold : QFont::Normal);
        QFont f = full;
        for (double scale = 1.0; scale >= 0.8 - 1e-9; scale -= 0.05) {
            f.setPointSizeF(full.pointSizeF() * scale);
            if (QFontMetrics(f).horizontalAdvance(text) <= available) break;
        }
        QString shown = text;
        bool wrap = false;
        if (QFontMetrics(f).horizontalAdvance(text) > available) {
            const QFontMetrics fm(full);
            const int twoLines = fm.boundingRect(QRect(0, 0, 10000, 10000), 0, QStringLiteral("X\nX")).height();
            const QRect wrapped = fm.boundingRect(QRect(0, 0, available, 10000), Qt::TextWordWrap, text);
            if (wrapped.width() <= available && wrapped.height() <= twoLines) {
                f = full;
                wrap = true;
            } else {
                shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, available);
            }
        }
        name->setFont(f);
        name->setWordWrap(wrap);
        name->setText(shown);
        name->setToolTip(text);
        chip->setLook(active ? accent(0.18) : secondary(0.07 / 0.6), active ? accent(0.7) : QColor(Qt::transparent), 9);
    }
}

void ShieldPopoverView::toggleNotes() { m_coordinator.toggleNotes(); }

void ShieldPopoverView::resolveLeftoverApps(bool restore) {
    if (restore) m_coordinator.appVelk().restoreLeftovers();
    else m_coordinator.appVelk().discardLeftovers();
    m_coordinator.clearLeftoverHiddenApps();
}

void ShieldPopoverView::refresh() {
    m_refreshing = true;
    const ShieldCoordinator& c = m_coordinator;
    const AppSettings& s = c.settings();
    const ShieldProfile profile = s.activeProfile();
    const bool on = c.isShieldActive();

    refreshShieldButton(profile, on);
    rebuildChips();
    refreshBanners(profile);
    refreshTilesAndMaskRow(profile, on);

    if (QAbstractButton* b = m_modeGroup->button(int(profile.autoRedactionMode))) b->setChecked(true);
    m_rippleCheck->setChecked(c.isRippleOn());
    m_keystrokeCheck->setChecked(c.isKeystrokeHUDOn());
    m_refreshing = false;

    applyTabOrder();

    // The width is fixed; the height follows the content (wrapped texts included).
    const QSize before = size();
    setFixedHeight(contentHeight());
    if (size() != before) emit contentResized();
}

void ShieldPopoverView::refreshShieldButton(const ShieldProfile& profile, bool on) {
    const QColor text = on ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    setPixmap(m_shieldSymbol, on ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("shield"), 26, text);
    m_shieldSymbol->setFixedSize(34, 26);
    m_shieldTitle->setText(on ? L(QStringLiteral("Shield is on")) : L(QStringLiteral("Turn on the shield")));
    {
        // The key hint trails the title when both fit on one line, else it sits under the summary.
        const int column = popoverWidth - 28 - 24 - 34 - 12;
        const bool besideTitle = QFontMetrics(m_shieldTitle->font()).horizontalAdvance(m_shieldTitle->text()) + 8 +
                                     m_shieldHint->sizeHint().width() <=
                                 column;
        QHBoxLayout* target = besideTitle ? m_titleRow : m_hintRow;
        if (target->indexOf(m_shieldHint) < 0) {
            (besideTitle ? m_hintRow : m_titleRow)->removeWidget(m_shieldHint);
            target->addWidget(m_shieldHint, 0, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    {
        // At most two lines across the text column; the rest is cut with an ellipsis.
        const QString full = profileSummary(profile);
        const QFontMetrics fm(m_shieldSummary->font());
        const int width = popoverWidth - 28 - 24 - 34 - 12;
        QString shown = full;
        if (fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, full).height() > 2 * fm.lineSpacing()) {
            QString cut = full;
            while (!cut.isEmpty() &&
                   fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, cut + QStringLiteral("…")).height() >
                       2 * fm.lineSpacing())
                cut.chop(1);
            shown = cut.trimmed() + QStringLiteral("…");
        }
        m_shieldSummary->setText(shown);
        m_shieldSummary->setToolTip(full);
    }
    for (QLabel* l : {m_shieldTitle, m_shieldSummary, m_shieldHint}) {
        QPalette pal = l->palette();
        QColor c2 = text;
        if (l == m_shieldSummary) c2.setAlphaF(0.8f);
        if (l == m_shieldHint) c2.setAlphaF(0.75f);
        pal.setColor(QPalette::WindowText, c2);
        l->setPalette(pal);
    }
    m_shieldButton->setProperty("isOn", on);
    if (on) {
        QLinearGradient g(0, 0, 1, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, ShellIcons::shieldGreen());
        g.setColorAt(1, ShellIcons::shieldGreen().darker(125));
        m_shieldButton->setLook(g, Qt::transparent, 12);
    } else {
        m_shieldButton->setLook(secondary(0.12 / 0.6), Qt::transparent, 12);
    }
}

// The banners, in their fixed order.
void ShieldPopoverView::refreshBanners(const ShieldProfile& profile) {
    const ShieldCoordinator& c = m_coordinator;
    const int leftovers = int(c.leftoverHiddenApps().size());
    m_leftoverBanner.frame->setVisible(leftovers > 0);
    m_leftoverBanner.text->setText(leftovers == 1 ? L(QStringLiteral("1 app is still hidden from the last session."))
                                                  : LF(QStringLiteral("%d apps are still hidden from the last session."), leftovers));
    m_captureBanner.frame->setVisible(c.needsScreenCaptureConfirmation());
    const auto& focus = c.focusInstallation();
    m_focusBanner.frame->setVisible(profile.triggerFocusShortcut && focus.has_value() &&
                                    focus->kind != ShortcutsFocusBridge::Installation::Kind::installed);
    m_noticeBanner.frame->setVisible(c.notice().has_value());
    m_noticeBanner.text->setText(c.notice().value_or(QString()));
}

void ShieldPopoverView::refreshTilesAndMaskRow(const ShieldProfile& profile, bool on) {
    const ShieldCoordinator& c = m_coordinator;
    const int total = c.manualMaskCount() + c.autoMaskCount();
    refreshTile(m_drawTile, drawMaskDetail(total, c.masksPaused()), false);
    refreshTile(m_scanTile, c.isScanning() ? L(QStringLiteral("Scanning…")) : L(QStringLiteral("Cover secrets now")),
                c.isScanning());
    refreshTile(m_notesTile, c.isNotesVisible() ? L(QStringLiteral("Shown on screen")) : L(QStringLiteral("Hidden notes")),
                c.isNotesVisible());
    refreshTile(m_spotlightTile,
                c.isSpotlightOn()       ? L(QStringLiteral("Ctrl+Alt + scroll to resize"))
                : !c.canDimSpotlight() ? L(QStringLiteral("Needs a compositor"))
                                       : L(QStringLiteral("Focus the audience")),
                c.isSpotlightOn());

    // Mask controls.
    m_maskRow->setVisible(total >= 1 || on);
    m_pauseButton->setVisible(total >= 1);
    m_clearButton->setVisible(total >= 1);
    m_pauseButton->setText(c.masksPaused() ? L(QStringLiteral("Resume masks")) : L(QStringLiteral("Pause masks")));
    m_pauseButton->setIcon(QIcon(ShellIcons::pixmap(c.masksPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                                                    12, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    m_peekButton->setVisible(on && profile.curtainEnabled);
}

int ShieldPopoverView::contentHeight() const {
    // Measured afresh: a label changed while the popover was hidden leaves the cached sizes of the
    // cards around it stale until their layouts next run, and a height from those cuts the rows.
    for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
    m_root->invalidate();
    for (QWidget* w : findChildren<QWidget*>()) w->updateGeometry();
    return m_root->hasHeightForWidth() ? m_root->totalHeightForWidth(popoverWidth) : m_root->totalSizeHint().height();
}

int ShieldPopoverView::chipTextWidth(int chips) {
    chips = qMax(1, chips);
    return qMax(20, (popoverWidth - 28 - 6 * (chips - 1)) / chips - 2 * chipPadding);
}

void ShieldPopoverView::applyTabOrder() {
    // The keyboard walks the popover as it reads: header, main button, chips, banners, tiles,
    // mask controls, mode, check boxes, footer.
    QList<QWidget*> order{findChild<QWidget*>(QStringLiteral("gearButton")), m_shieldButton};
    for (CardButton* chip : m_chips) order << chip;
    for (const char* name : {"showAgainButton", "keepHiddenButton", "confirmButton", "setUpButton", "dismissNoticeButton"})
        order << findChild<QWidget*>(QLatin1String(name));
    order << m_drawTile.button << m_scanTile.button << m_notesTile.button << m_spotlightTile.button << m_pauseButton
          << m_clearButton << m_peekButton;
    for (QAbstractButton* b : m_modeGroup->buttons()) order << b;
    order << m_rippleCheck << m_keystrokeCheck << findChild<QWidget*>(QStringLiteral("settingsButton"))
          << findChild<QWidget*>(QStringLiteral("quitButton"));
    order.removeAll(nullptr);
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void ShieldPopoverView::retranslate() {
    for (QWidget* w : findChildren<QWidget*>()) {
        const QVariant text = w->property(textKey);
        if (text.isValid()) {
            if (auto* l = qobject_cast<QLabel*>(w)) l->setText(L(text.toString()));
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(L(text.toString()));
        }
        const QVariant tip = w->property(toolTipKey);
        if (tip.isValid()) w->setToolTip(L(tip.toString()));
    }
    refresh();
}

void ShieldPopoverView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qv
