#pragma once

// The building blocks every settings pane and the welcome guide share: our own symbol icons,
// form sections, captions, labelled sliders, segmented choices, a colour well,
// and the pane base that refreshes itself from the coordinator without writing anything back.

#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QTranslator;
class QVBoxLayout;

namespace qv {

class ShieldCoordinator;

namespace SettingsKit {

// The shield's green (sRGB 0.18, 0.85, 0.55).
QColor shieldGreen();
QColor orange();
QColor red();
// The palette's text colour, dimmed, for captions and unselected symbols.
QColor secondary(const QWidget* widget);

// Whether our icon set has the symbol.
bool hasSymbol(const QString& name);
// A symbol of our icon set tinted with `colour`; an unknown name gives the generic symbol.
QPixmap symbolPixmap(const QString& name, double side, const QColor& colour, double devicePixelRatio);
QIcon symbolIcon(const QString& name, const QColor& colour, double side = 18);
// The application icon (our own SVG), at any size.
QIcon appIcon();

// The widest a toggle's text may be before it breaks onto another line.
inline constexpr int kToggleTextWidth = 430;
// The text broken into lines (at spaces, or between characters where there are none) that are
// at most `width` pixels wide.
QString wrapped(const QString& text, const QFontMetrics& metrics, int width);

// A small grey wrapping text under a control.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A wrapping text in the normal size.
QLabel* paragraph(const QString& text, QWidget* parent = nullptr);
// A symbol beside a text, all in one colour (the status labels of the panes).
class StatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);
    void set(const QString& symbol, const QString& text, const QColor& colour);
    QString text() const;
    QString symbol() const { return m_symbol; }
    QColor colour() const { return m_colour; }

private:
    QLabel* m_icon;
    QLabel* m_text;
    QString m_symbol;
    QColor m_colour;
};

// A slider over [minimum, maximum] in steps of `step` (1/100 unless said otherwise); reports the
// value as a double at every step of a drag. The arrow keys move it by `step` or by 1 % of the
// range, whichever is larger; Page Up and Page Down by ten arrow steps.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    ValueSlider(double minimum, double maximum, double step = 0.01, QWidget* parent = nullptr);
    double value() const;
    // Shows the value (clamped) without reporting it.
    void showValue(double v);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }

signals:
    void valueEdited(double value);

private:
    double m_min;
    double m_max;
    double m_step;
};

// Exclusive checkable tool buttons in a row; each carries an int id.
class Segmented : public QWidget {
    Q_OBJECT
public:
    explicit Segmented(QWidget* parent = nullptr);
    QToolButton* add(int id, const QString& text, const QIcon& icon = {});
    void clear();
    // Checks the segment without reporting it.
    void showSelected(int id);
    int selected() const;
    QList<QToolButton*> buttons() const;

signals:
    void chosen(int id);

private:
    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
};

// A colour swatch; pressing it opens the colour dialog without alpha. Cancel writes nothing.
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    void showColor(const QColor& colour);
    QColor color() const { return m_colour; }
    // Replaces the dialog (tests); returns an invalid colour for Cancel.
    std::function<QColor(const QColor& current, QWidget* parent)> chooseColor;

signals:
    void colorChosen(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pick();
    QColor m_colour = Qt::black;
};

}  // namespace SettingsKit

// A pane of the settings window: a column of form sections, refreshed from the coordinator
// whenever its state changes. Refreshing never writes: controls are updated with their signals
// blocked. Work that waits (polls, checks) starts when the pane is shown and stops when hidden.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    ShieldCoordinator& coordinator() const { return m_coordinator; }

    // Reads everything the pane shows from the coordinator again.
    virtual void refresh() {}

protected:
    // A group box with a header and a form; the form is returned through `form`.
    QGroupBox* addSection(const QString& header, QFormLayout** form);
    // A labelled row whose label names the control for assistive technology.
    void addLabelledRow(QFormLayout* form, const QString& label, QWidget* field);
    // A full-width row (toggles, captions, button rows).
    static void addWideRow(QFormLayout* form, QWidget* widget);
    QVBoxLayout* column() const { return m_column; }
    // Runs refresh() now and after every one of the coordinator's change signals.
    void refreshOnCoordinatorChanges();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Rows that come and go are made when they are needed: Tab is put back in layout order.
    bool event(QEvent* event) override;
    virtual void paneShown() {}
    virtual void paneHidden() {}

    ShieldCoordinator& m_coordinator;

private:
    QVBoxLayout* m_column;
};

// The application's style: the desktop's own, with check boxes and radio buttons outlined in the
// text colour on a dark palette, where the usual outline (a darker shade of the window colour)
// all but vanishes and an unchecked box cannot be seen.
//
// Flat push buttons and auto-raised tool buttons, which most styles draw without any mark of
// focus, get a ring in the highlight colour once the keyboard moves the focus.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes `base` (the desktop's style when none is given).
    explicit ApplicationStyle(QStyle* base = nullptr);
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// Return and Enter press the focused push button, tool button or card button of any of our
// windows, as Space does (check boxes keep Space alone). Installs itself on the application once;
// further calls do nothing.
void returnPressesFocusedButtons();

// Qt's own dialogs (colour, file) and standard texts in the interface language, from the
// translations that Qt installs (qtbase_*.qm); English needs none.
class QtTranslations {
public:
    QtTranslations();
    ~QtTranslations();
    // Loads the translations of `language` ("en" or "zh-Hans") in place of the previous ones;
    // false when Qt has none installed for it (Qt's texts then stay English).
    bool apply(const QString& language);

private:
    std::unique_ptr<QTranslator> m_translator;
};

// Sets a control's state with its signals blocked.
void showChecked(QAbstractButton* button, bool checked);

// A button whose work runs ("Checking…"): it looks disabled and its owner ignores its presses,
// but it stays enabled so that it keeps the keyboard focus. A disabled button would hand the
// focus on to the next control (and the pane would scroll to it): the next Space would press that.
void setBusy(QAbstractButton* button, bool busy);
bool isBusy(const QAbstractButton* button);

// The controls under `root` that Tab can reach, in the order of their layouts (top to bottom, and
// left to right within a row), whatever order they were made in.
QList<QWidget*> tabControlsInLayoutOrder(QWidget* root);
// Makes Tab follow that order.
void orderTabsByLayout(QWidget* root);

}  // namespace qv
