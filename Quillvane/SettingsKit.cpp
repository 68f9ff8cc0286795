#include "Quillvane/SettingsKit.h"

#include "Quillvane/ShieldCoordinator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

static void initSettingsIcons() { Q_INIT_RESOURCE(settings_icons); }

namespace qv {

namespace SettingsKit {

namespace {

struct Symbol {
    std::unique_ptr<QSvgRenderer> shape;
    std::unique_ptr<QSvgRenderer> cut;  // absent without a "cut" group
};

QByteArray readIcon(const QString& file) {
    static bool initialised = false;
    if (!initialised) {
        initSettingsIcons();
        initialised = true;
    }
    QFile f(QStringLiteral(":/settings-icons/%1").arg(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const Symbol* loadSymbol(const QString& name) {
    static QHash<QString, std::shared_ptr<Symbol>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->get();
    auto symbol = std::make_shared<Symbol>();
    const QByteArray svg = readIcon(name + QStringLiteral(".svg"));
    if (!svg.isEmpty()) {
        QByteArray shapeOnly = svg;
        shapeOnly.replace("<g id=\"cut\"", "<g id=\"cut\" display=\"none\"");
        symbol->shape = std::make_unique<QSvgRenderer>(shapeOnly);
        if (svg.contains("<g id=\"cut\"")) {
            QByteArray cutOnly = svg;
            cutOnly.replace("<g id=\"shape\"", "<g id=\"shape\" display=\"none\"");
            symbol->cut = std::make_unique<QSvgRenderer>(cutOnly);
        }
    }
    cache.insert(name, symbol);
    return symbol.get();
}

// Draws the tinted symbol at whatever size and ratio the icon is asked for.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, QColor colour) : m_name(std::move(name)), m_colour(std::move(colour)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor c = m_colour;
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4);
        const double side = std::min(rect.width(), rect.height());
        const QPixmap pm = symbolPixmap(m_name, side, c, ratio);
        painter->drawPixmap(QPointF(rect.center().x() + 1 - side / 2, rect.center().y() + 1 - side / 2), pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paint(&p, QRect(QPoint(), size), mode, state);
        p.end();
        return QPixmap::fromImage(image);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize px = size * scale;
        QImage image(px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        QPainter p(&image);
        paint(&p, QRect(QPoint(), size), mode, state);
        p.end();
        return QPixmap::fromImage(image);
    }
    QIconEngine* clone() const override { return new SymbolEngine(m_name, m_colour); }

private:
    QString m_name;
    QColor m_colour;
};

}  // namespace

QColor shieldGreen() { return QColor::fromRgbF(0.18f, 0.85f, 0.55f); }
QColor orange() { return QColor(0xF0, 0x8A, 0x24); }
QColor red() { return QColor(0xE0, 0x3E, 0x3E); }

QColor secondary(const QWidget* widget) {
    QColor c = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    c.setAlphaF(0.62f);
    return c;
}

bool hasSymbol(const QString& name) {
    const Symbol* s = loadSymbol(name);
    return s->shape && s->shape->isValid();
}

QPixmap symbolPixmap(const QString& name, double side, const QColor& colour, double devicePixelRatio) {
    const int px = std::max(1, int(std::lround(side * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const Symbol* symbol = loadSymbol(hasSymbol(name) ? name : QStringLiteral("generic"));
    if (symbol->shape && symbol->shape->isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        symbol->shape->render(&p, QRectF(0, 0, px, px));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
        if (symbol->cut && symbol->cut->isValid()) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            symbol->cut->render(&p, QRectF(0, 0, px, px));
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon symbolIcon(const QString& name, const QColor& colour, double) { return QIcon(new SymbolEngine(name, colour)); }

QIcon appIcon() {
    static QIcon icon = [] {
        QIcon i;
        QSvgRenderer renderer(readIcon(QStringLiteral("quillvane.svg")));
        for (int side : {16, 24, 32, 48, 64, 96, 128, 192, 256}) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p, QRectF(0, 0, side, side));
            p.end();
            i.addPixmap(QPixmap::fromImage(image));
        }
        return i;
    }();
    return icon;
}

QString wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    int lastBreak = -1;  // index in `line` after which it may break (a space), else none
    for (const QChar c : text) {
        line.append(c);
        if (c == QLatin1Char(' ')) lastBreak = int(line.size()) - 1;
        if (metrics.horizontalAdvance(line) <= width) continue;
        if (lastBreak > 0) {
            lines.append(line.left(lastBreak));
            line = line.mid(lastBreak + 1);
        } else if (line.size() > 1) {
            // Text without spaces (Chinese) breaks between characters.
            lines.append(line.left(line.size() - 1));
            line = line.right(1);
        }
        lastBreak = int(line.lastIndexOf(QLatin1Char(' ')));
    }
    if (!line.isEmpty()) lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.88);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, secondary(label));
    label->setPalette(pal);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QLabel* paragraph(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

StatusLabel::StatusLabel(QWidget* parent) : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon->setFixedSize(16, 16);
    m_text->setWordWrap(true);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void StatusLabel::set(const QString& symbol, const QString& text, const QColor& colour) {
    m_symbol = symbol;
    m_colour = colour;
    m_icon->setPixmap(symbolPixmap(symbol, 16, colour, devicePixelRatioF()));
    m_text->setText(text);
    // A wrapping label asks for less than one line; a short status keeps to one line and only a
    // long one wraps.
    m_text->setMinimumWidth(std::min(m_text->fontMetrics().horizontalAdvance(text) + 2, 360));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, colour);
    m_text->setPalette(pal);
    setAccessibleName(text);
}

QString StatusLabel::text() const { return m_text->text(); }

ValueSlider::ValueSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_min(minimum), m_max(maximum), m_step(step) {
    setRange(0, int(std::lround((maximum - minimum) / step)));
    // From the keyboard: an arrow moves by the slider's own step, or by 1 % of the range when
    // that step is finer (a hundredth of a point would take hundreds of presses to show);
    // Page Up and Page Down by ten of those.
    const int keyStep = std::max(1, int(std::lround((maximum - minimum) / 100 / step)));
    setSingleStep(keyStep);
    setPageStep(10 * keyStep);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit valueEdited(value()); });
}

double ValueSlider::value() const { return m_min + QSlider::value() * m_step; }

void ValueSlider::showValue(double v) {
    const QSignalBlocker blocker(this);
    setValue(int(std::lround((std::clamp(v, m_min, m_max) - m_min) / m_step)));
}

Segmented::Segmented(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)), m_group(new QButtonGroup(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &Segmented::chosen);
}

QToolButton* Segmented::add(int id, const QString& text, const QIcon& icon) {
    auto* b = new QToolButton(this);
    b->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    b->setAccessibleName(text);
    if (!icon.isNull()) {
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_group->addButton(b, id);
    m_layout->addWidget(b);
    return b;
}

void Segmented::clear() {
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
}

void Segmented::showSelected(int id) {
    const QSignalBlocker blocker(m_group);
    if (QAbstractButton* b = m_group->button(id)) {
        const QSignalBlocker bb(b);
        b->setChecked(true);
    }
}

int Segmented::selected() const { return m_group->checkedId(); }

QList<QToolButton*> Segmented::buttons() const {
    QList<QToolButton*> out;
    for (QAbstractButton* b : m_group->buttons()) out.append(static_cast<QToolButton*>(b));
    return out;
}

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
    setFixedSize(44, 24);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, &ColorWell::pick);
}

void ColorWell::showColor(const QColor& colour) {
    m_colour = colour;
    update();
}

void ColorWell::pick() {
    QColor chosen = chooseColor ? chooseColor(m_colour, this)
                                : QColorDialog::getColor(m_colour, this, accessibleName(), QColorDialog::ColorDialogOptions());
    if (!chosen.isValid()) return;  // Cancel
    emit colorChosen(chosen);
}

void ColorWell::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(6, 5, -6, -5);
    p.setPen(QPen(secondary(this), 1));
    p.setBrush(m_colour);
    p.drawRoundedRect(r, 3, 3);
}

}  // namespace SettingsKit

SettingsPane::SettingsPane(ShieldCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(14);
    m_column->setAlignment(Qt::AlignTop);
}

QGroupBox* SettingsPane::addSection(const QString& header, QFormLayout** form) {
    auto* box = new QGroupBox(header, this);
    auto* f = new QFormLayout(box);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setRowWrapPolicy(QFormLayout::DontWrapRows);
    f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    f->setContentsMargins(12, 10, 12, 12);
    f->setVerticalSpacing(8);
    m_column->addWidget(box);
    if (form) *form = f;
    return box;
}

void SettingsPane::addLabelledRow(QFormLayout* form, const QString& label, QWidget* field) {
    auto* l = new QLabel(label);
    l->setBuddy(field);
    field->setAccessibleName(label);
    form->addRow(l, field);
}

void SettingsPane::addWideRow(QFormLayout* form, QWidget* widget) {
    // A toggle's text breaks into lines, so a long one never widens the pane.
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        const QString text = box->text();
        box->setAccessibleName(text);
        box->setText(SettingsKit::wrapped(text, box->fontMetrics(), SettingsKit::kToggleTextWidth)
                         .replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    form->addRow(widget);
}

void SettingsPane::refreshOnCoordinatorChanges() {
    refresh();
    orderTabsByLayout(this);
    const auto r = [this] {
        refresh();
        orderTabsByLayout(this);
    };
    for (auto signal : {&ShieldCoordinator::settingsChanged, &ShieldCoordinator::isShieldActiveChanged,
                        &ShieldCoordinator::permissionsChanged, &ShieldCoordinator::screenCaptureConfirmationChanged,
                        &ShieldCoordinator::focusInstallationChanged, &ShieldCoordinator::isRippleOnChanged,
                        &ShieldCoordinator::isKeystrokeHUDOnChanged, &ShieldCoordinator::isNotesVisibleChanged})
        connect(&m_coordinator, signal, this, r);
}

void SettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    paneShown();
    orderTabsByLayout(this);
}

bool SettingsPane::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) orderTabsByLayout(this);
    return handled;
}

void SettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    paneHidden();
}

void showChecked(QAbstractButton* button, bool checked) {
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

namespace {
constexpr const char* kBusyProperty = "quillvaneBusy";
}

void setBusy(QAbstractButton* button, bool busy) {
    if (isBusy(button) == busy) return;
    button->setProperty(kBusyProperty, busy);
    if (!busy) {
        button->setPalette(QPalette());  // inherits again
        return;
    }
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Button, QPalette::WindowText})
            palette.setColor(group, role, palette.color(QPalette::Disabled, role));
    button->setPalette(palette);
}

bool isBusy(const QAbstractButton* button) { return button->property(kBusyProperty).toBool(); }

ApplicationStyle::ApplicationStyle(QStyle* base) : QProxyStyle(base) {}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton ||
                           element == PE_IndicatorItemViewItemCheck;
    if (!indicator || option->palette.color(QPalette::Window).lightness() >= 128) return;
    QColor edge = option->palette.color(QPalette::WindowText);
    edge.setAlphaF(option->state.testFlag(State_Enabled) ? 0.6f : 0.3f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    if (element == PE_IndicatorRadioButton) painter->drawEllipse(r);
    else painter->drawRoundedRect(r, 2, 2);
    painter->restore();
}

namespace {

void drawFocusRing(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}

bool keyboardFocus(const QStyleOption* option) {
    return option->state.testFlag(QStyle::State_HasFocus) && option->state.testFlag(QStyle::State_KeyboardFocusChange);
}

}  // namespace

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !keyboardFocus(option)) return;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button && button->features.testFlag(QStyleOptionButton::Flat)) drawFocusRing(option, painter);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && option->state.testFlag(State_AutoRaise) && keyboardFocus(option))
        drawFocusRing(option, painter);
}

namespace {

class ReturnPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Key events reach a button only while it has the keyboard focus.
        if (!button || !button->isEnabled() || !button->isVisible()) return false;
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) return false;
        button->animateClick();
        return true;
    }
};

}  // namespace

void returnPressesFocusedButtons() {
    static QPointer<ReturnPressesButtons> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new ReturnPressesButtons(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations() {
    if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

bool QtTranslations::apply(const QString& language) {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    if (language != QLatin1String("zh-Hans")) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    return true;
}

namespace {

void collectTabControls(QLayout* layout, QList<QWidget*>& out);

void collectTabControls(QWidget* widget, QList<QWidget*>& out) {
    if (!widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus)) out.append(widget);
    if (QLayout* layout = widget->layout()) collectTabControls(layout, out);
}

void collectTabControls(QLayout* layout, QList<QWidget*>& out) {
    // A form's rows in row order, label before field, whatever order they were inserted in.
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                if (QLayoutItem* item = form->itemAt(row, role)) {
                    if (QWidget* w = item->widget()) collectTabControls(w, out);
                    else if (QLayout* l = item->layout()) collectTabControls(l, out);
                }
        return;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) collectTabControls(w, out);
        else if (QLayout* l = item->layout()) collectTabControls(l, out);
    }
}

}  // namespace

QList<QWidget*> tabControlsInLayoutOrder(QWidget* root) {
    QList<QWidget*> out;
    if (QLayout* layout = root->layout()) collectTabControls(layout, out);
    return out;
}

void orderTabsByLayout(QWidget* root) {
    const QList<QWidget*> controls = tabControlsInLayoutOrder(root);
    for (qsizetype i = 0; i + 1 < controls.size(); ++i) QWidget::setTabOrder(controls[i], controls[i + 1]);
}

}  // namespace qv
