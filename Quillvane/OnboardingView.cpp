#include "Quillvane/OnboardingView.h"

#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace qv {

using namespace SettingsKit;

namespace {

QLabel* headline(const QString& text) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(18);
    f.setBold(true);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

QWidget* featureLine(const QString& symbol, const QString& title, const QString& detail, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* icon = new QLabel;
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(symbolPixmap(symbol, 18, shieldGreen(), w->devicePixelRatioF()));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    auto* t = new QLabel(title);
    QFont tf = t->font();
    tf.setBold(true);
    t->setFont(tf);
    v->addWidget(t);
    auto* d = new QLabel(detail);
    d->setWordWrap(true);
    QPalette p = d->palette();
    p.setColor(QPalette::WindowText, secondary(d));
    d->setPalette(p);
    v->addWidget(d);
    h->addLayout(v, 1);
    return w;
}

// A profile card: the whole rectangle is the button.
class ProfileCard : public QPushButton {
public:
    ProfileCard(QString symbol, const QString& name, QWidget* parent) : QPushButton(parent), m_symbol(std::move(symbol)) {
        setText(name);
        setAccessibleName(name);
        setCheckable(true);
        setMinimumHeight(90);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        setAutoDefault(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = isChecked() ? accent : secondary(this);
        fill.setAlphaF(isChecked() ? 0.16f : 0.08f);
        // The card leaves a margin for the keyboard focus ring around it, selected or not.
        const QRectF r = QRectF(rect()).adjusted(3.75, 3.75, -3.75, -3.75);
        p.setPen(isChecked() ? QPen(accent, 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 12, 12);
        if (hasFocus()) {
            p.setPen(QPen(accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        }
        const QPixmap icon = symbolPixmap(m_symbol, 24, palette().color(QPalette::WindowText), devicePixelRatioF());
        const QFontMetrics fm(font());
        const double total = 24 + 8 + fm.height();
        const double top = (height() - total) / 2;
        p.drawPixmap(QPointF((width() - 24) / 2.0, top), icon);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(4, top + 32, width() - 8, fm.height() + 2), Qt::AlignCenter, text());
    }

private:
    QString m_symbol;
};

}  // namespace

OnboardingView::OnboardingView(ShieldCoordinator& coordinator, WindowRouter& router, std::function<void()> finish, int step,
                               QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_router(router), m_finish(std::move(finish)),
      m_step(std::clamp(step, 0, 2)), m_pages(new QStackedWidget), m_back(new QPushButton(L(QStringLiteral("Back")))),
      m_primary(new QPushButton), m_poll(coordinator) {
    setFixedSize(contentWidth, contentHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages->addWidget(makeWelcomePage());
    m_pages->addWidget(makePermissionsPage());
    m_pages->addWidget(makeProfilesPage());
    column->addWidget(m_pages, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    // The column has no spacing; the footer's buttons keep the usual space between them.
    footer->setSpacing(8);
    footer->addSpacing(36);  // the page dots are painted here
    footer->addStretch(1);
    footer->addWidget(m_back);
    footer->addWidget(m_primary);
    m_primary->setDefault(true);
    column->addLayout(footer);
    connect(m_back, &QPushButton::clicked, this, &OnboardingView::goBack);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingView::advance);
    // Return presses the primary button whatever has focus.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_primary, &QPushButton::click);
    }
    // Esc closes the guide as its close button does: nothing is finished or stored.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { window()->close(); });
    for (auto signal : {&ShieldCoordinator::settingsChanged, &ShieldCoordinator::isShieldActiveChanged})
        connect(&m_coordinator, signal, this, &OnboardingView::refreshProfiles);
    connect(&m_coordinator, &ShieldCoordinator::permissionsChanged, this, &OnboardingView::refreshPermissions);
    refreshProfiles();
    refreshPermissions();
    showStep();
}

QWidget* OnboardingView::page() const { return m_pages->currentWidget(); }

void OnboardingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !m_pages || m_pages->count() != 3) return;
    const bool hadFocus = m_pages->isAncestorOf(QApplication::focusWidget());
    while (m_pages->count() > 0) {
        QWidget* old = m_pages->widget(0);
        m_pages->removeWidget(old);
        QList<QWidget*> widgets = old->findChildren<QWidget*>();
        widgets.append(old);
        for (QWidget* w : widgets) QObject::disconnect(&m_coordinator, nullptr, w, nullptr);
        old->hide();
        old->deleteLater();
    }
    m_cards.clear();
    m_tryIt = nullptr;
    m_permissionRows = nullptr;
    m_shownPermissions.reset();
    m_pages->addWidget(makeWelcomePage());
    m_pages->addWidget(makePermissionsPage());
    m_pages->addWidget(makeProfilesPage());
    m_back->setText(L(QStringLiteral("Back")));
    refreshProfiles();
    refreshPermissions();
    showStep();
    if (hadFocus) m_primary->setFocus(Qt::OtherFocusReason);
}

QWidget* OnboardingView::makeWelcomePage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(36, 36, 36, 0);
    v->setSpacing(18);
    auto* icon = new QLabel;
    icon->setPixmap(appIcon().pixmap(QSize(72, 72), devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    v->addWidget(icon);
    v->addWidget(headline(L(QStringLiteral("One key hides what your audience shouldn't see."))));
    auto* features = new QVBoxLayout;
    features->setSpacing(12);
    features->addWidget(featureLine(QStringLiteral("shield.lefthalf.filled"), L(QStringLiteral("Shield (Ctrl+Alt+Super+S)")),
                                    L(QStringLiteral("Covers your desktop and hides chat apps before you share your screen; silences notifications once the two Do Not Disturb scripts are set up.")),
                                    page));
    features->addWidget(featureLine(QStringLiteral("eye.slash"), L(QStringLiteral("Privacy masks (Ctrl+Alt+Super+M)")),
                                    L(QStringLiteral("Blur, pixelate or block any area.")), page));
    features->addWidget(featureLine(QStringLiteral("note.text"), L(QStringLiteral("Ghost Notes (Ctrl+Alt+Super+H)")),
                                    L(QStringLiteral("Talking points that float on your screen; a single-window share leaves them out, a whole-screen share shows them.")),
                                    page));
    features->addWidget(featureLine(QStringLiteral("light.max"), L(QStringLiteral("Presenter tools")),
                                    L(QStringLiteral("Spotlight, click ripples and a keystroke display that goes quiet in password fields the desktop's accessibility reports (not terminals).")),
                                    page));
    v->addLayout(features);
    auto* closing = new QLabel(L(QStringLiteral("Quillvane lives in the system tray. Nothing you show or type ever leaves this computer.")));
    closing->setWordWrap(true);
    QPalette p = closing->palette();
    p.setColor(QPalette::WindowText, secondary(closing));
    closing->setPalette(p);
    v->addWidget(closing);
    v->addStretch(1);
    return page;
}

QWidget* OnboardingView::makePermissionsPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(36, 36, 36, 0);
    v->setSpacing(16);
    v->addWidget(headline(L(QStringLiteral("Permissions are optional"))));
    auto* intro = new QLabel(L(QStringLiteral(
        "The shield, curtain, masks you draw and Ghost Notes work right away. Allow these only for the features you want:")));
    intro->setWordWrap(true);
    QPalette p = intro->palette();
    p.setColor(QPalette::WindowText, secondary(intro));
    intro->setPalette(p);
    v->addWidget(intro);
    m_permissionRows = new QWidget;
    auto* rows = new QVBoxLayout(m_permissionRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    v->addWidget(m_permissionRows);
    v->addStretch(1);
    return page;
}

void OnboardingView::refreshPermissions() {
    if (m_shownPermissions == m_coordinator.permissions()) return;
    m_shownPermissions = m_coordinator.permissions();
    auto* rows = static_cast<QVBoxLayout*>(m_permissionRows->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const PermissionSnapshot& s = *m_shownPermissions;
    for (PermissionKind kind : allPermissionKinds) {
        const bool granted = s.granted(kind);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("permission-%1").arg(static_cast<int>(kind)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        addPermissionHeading(h, kind, granted, this, 2);
        if (granted) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("granted"));
            check->setAccessibleName(L(QStringLiteral("Allowed")));
            check->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 18, shieldGreen(), devicePixelRatioF()));
            h->addWidget(check, 0, Qt::AlignTop);
        } else {
            h->addWidget(makePermissionAction(m_coordinator, kind, row), 0, Qt::AlignTop);
        }
        rows->addWidget(row);
        row->show();
        if (kind == PermissionKind::screenRecording && granted) {
            auto* confirm = new ScreenCaptureConfirmRow(m_coordinator);
            rows->addWidget(confirm);
            confirm->show();
        }
    }
}

QWidget* OnboardingView::makeProfilesPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(36, 36, 36, 0);
    v->setSpacing(18);
    v->addWidget(headline(L(QStringLiteral("Pick your usual situation"))));
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("cards"));
    auto* ch = new QHBoxLayout(cards);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(12);
    v->addWidget(cards);
    v->addWidget(caption(L(QStringLiteral("You can fine-tune each profile in Settings."))));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("tryIt"));
    QColor fill = shieldGreen();
    fill.setAlphaF(0.1f);
    box->setStyleSheet(QStringLiteral("QFrame#tryIt { background: %1; border-radius: 12px; }").arg(fill.name(QColor::HexArgb)));
    auto* bh = new QHBoxLayout(box);
    bh->setContentsMargins(14, 14, 14, 14);
    bh->setSpacing(12);
    auto* key = new QLabel;
    key->setPixmap(symbolPixmap(QStringLiteral("keyboard"), 22, palette().color(QPalette::WindowText), devicePixelRatioF()));
    bh->addWidget(key);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* t = new QLabel(L(QStringLiteral("Try it now: press Ctrl+Alt+Super+S")));
    QFont tf = t->font();
    tf.setBold(true);
    t->setFont(tf);
    texts->addWidget(t);
    auto* d = new QLabel(L(QStringLiteral("Press it again to turn the shield off. Or click the shield in the system tray.")));
    d->setWordWrap(true);
    texts->addWidget(d);
    bh->addLayout(texts, 1);
    m_tryIt = new QPushButton;
    m_tryIt->setAutoDefault(false);
    connect(m_tryIt, &QPushButton::clicked, this, [this] { m_coordinator.toggleShield(); });
    bh->addWidget(m_tryIt);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

void OnboardingView::refreshProfiles() {
    const AppSettings& s = m_coordinator.settings();
    auto* cards = m_pages->widget(2)->findChild<QWidget*>(QStringLiteral("cards"));
    bool same = int(s.profiles.size()) == m_cards.size();
    for (int i = 0; same && i < m_cards.size(); ++i)
        same = m_cards[i]->property("profileID").toUuid() == s.profiles[size_t(i)].id &&
               m_cards[i]->text() == s.profiles[size_t(i)].displayName();
    if (!same) {
        for (QPushButton* c : m_cards) {
            c->hide();
            c->deleteLater();
        }
        m_cards.clear();
        for (const ShieldProfile& p : s.profiles) {
            auto* card = new ProfileCard(p.iconSymbol, p.displayName(), cards);
            card->setProperty("profileID", p.id);
            const QUuid id = p.id;
            connect(card, &QPushButton::clicked, this, [this, id] {
                m_coordinator.setActiveProfile(id);
                refreshProfiles();
            });
            cards->layout()->addWidget(card);
            card->show();
            m_cards.append(card);
        }
        // The cards come before the try-it button in Tab order.
        if (!m_cards.isEmpty()) {
            for (int i = 0; i + 1 < m_cards.size(); ++i) setTabOrder(m_cards[i], m_cards[i + 1]);
            setTabOrder(m_cards.last(), m_tryIt);
        }
    }
    for (QPushButton* c : m_cards) {
        const QSignalBlocker b(c);
        c->setChecked(c->property("profileID").toUuid() == s.activeProfileID);
        c->update();
    }
    m_tryIt->setText(m_coordinator.isShieldActive() ? L(QStringLiteral("Turn off")) : L(QStringLiteral("Turn on")));
}

void OnboardingView::showStep() {
    m_pages->setCurrentIndex(m_step);
    m_back->setVisible(m_step >= 1);
    m_primary->setText(m_step == 2 ? L(QStringLiteral("Start using Quillvane")) : L(QStringLiteral("Continue")));
    // The poll lives exactly as long as the permissions step is shown.
    if (m_step == 1 && isVisible()) m_poll.start();
    else m_poll.stop();
    update();
}

void OnboardingView::goBack() {
    if (m_step == 0) return;
    --m_step;
    showStep();
}

void OnboardingView::advance() {
    if (m_step < 2) {
        ++m_step;
        showStep();
        return;
    }
    // Finishing: the flag through the settings road, then on disk at once, then close.
    m_coordinator.mutateSettings([](AppSettings& s) { s.onboardingCompleted = true; });
    m_coordinator.saveNow();
    if (m_finish) m_finish();
}

void OnboardingView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = height() - 20 - m_primary->height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        QColor c = i == m_step ? palette().color(QPalette::Highlight) : secondary(this);
        if (i != m_step) c.setAlphaF(0.3f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(20 + 3.5 + i * 13, y), 3.5, 3.5);
    }
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_step == 1) m_poll.start();
}

void OnboardingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_poll.stop();
}

}  // namespace qv
