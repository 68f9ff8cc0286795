#include "Quillvane/SettingsView.h"

#include "Quillvane/FeatureSettingsViews.h"
#include "Quillvane/OnboardingView.h"
#include "Quillvane/ProfilesSettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/SystemSettingsViews.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#ifndef QUILLVANE_WEBSITE
#define QUILLVANE_WEBSITE ""
#endif
#ifndef QUILLVANE_SUPPORT_EMAIL
#define QUILLVANE_SUPPORT_EMAIL ""
#endif

namespace qv {

using namespace SettingsKit;

// ---- the window's content -------------------------------------------------------------------

SettingsView::SettingsView(ShieldCoordinator& coordinator, SettingsNavigation& navigation, WindowRouter& router,
                           QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_navigation(navigation), m_router(router),
      m_sidebar(new QListWidget(this)), m_scroll(new QScrollArea(this)), m_language(CoreL10n::currentLanguage()) {
    returnPressesFocusedButtons();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSpacing(2);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setAccessibleName(L(QStringLiteral("Settings")));
    for (SettingsTab tab : SettingsTabs::allCases) {
        auto* item = new QListWidgetItem(m_sidebar);
        item->setData(Qt::UserRole, static_cast<int>(tab));
    }
    relabel();
    row->addWidget(m_sidebar);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(m_scroll, 1);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int r) {
        // A deselection (no row) is ignored: one pane always stays selected.
        if (r < 0 || r >= int(SettingsTabs::allCases.size())) {
            const QSignalBlocker b(m_sidebar);
            m_sidebar->setCurrentRow(static_cast<int>(m_navigation.selection()));
            return;
        }
        m_navigation.setSelection(SettingsTabs::allCases[r]);
    });
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_sidebar->selectedItems().isEmpty()) {
            const QSignalBlocker b(m_sidebar);
            m_sidebar->item(static_cast<int>(m_navigation.selection()))->setSelected(true);
        }
    });
    connect(&m_navigation, &SettingsNavigation::selectionChanged, this, &SettingsView::showPane);
    connect(&m_coordinator, &ShieldCoordinator::settingsChanged, this, &SettingsView::languageMayHaveChanged);
    showPane(m_navigation.selection());
}

void SettingsView::relabel() {
    for (int i = 0; i < m_sidebar->count(); ++i) {
        const auto tab = static_cast<SettingsTab>(m_sidebar->item(i)->data(Qt::UserRole).toInt());
        m_sidebar->item(i)->setText(SettingsTabs::title(tab));
        m_sidebar->item(i)->setIcon(symbolIcon(SettingsTabs::symbolName(tab), shieldGreen()));
    }
    m_sidebar->setAccessibleName(L(QStringLiteral("Settings")));
}

void SettingsView::showPane(SettingsTab tab) {
    {
        const QSignalBlocker b(m_sidebar);
        m_sidebar->setCurrentRow(static_cast<int>(tab));
    }
    m_shownTab = tab;
    // The old pane goes with its view state; deleted later, as it may be the sender.
    if (QWidget* old = m_scroll->takeWidget()) {
        // It stops following the coordinator at once, not only when it is finally deleted.
        QList<QWidget*> widgets = old->findChildren<QWidget*>();
        widgets.append(old);
        for (QWidget* w : widgets) {
            QObject::disconnect(&m_coordinator, nullptr, w, nullptr);
            QObject::disconnect(&m_coordinator.ghostNotes(), nullptr, w, nullptr);
        }
        old->hide();
        old->deleteLater();
    }
    m_pane = makeSettingsPane(tab, m_coordinator, m_router);
    m_scroll->setWidget(m_pane);
}

void SettingsView::languageMayHaveChanged() {
    // Looked at once the coordinator has applied the new override and the control that changed
    // it has finished its own signal.
    QTimer::singleShot(0, this, [this] {
        const QString language = CoreL10n::currentLanguage();
        if (language == m_language) return;
        m_language = language;
        // The keyboard stays where it was (on the language picker): the same control of the
        // rebuilt pane takes the focus.
        const QList<QWidget*> before = m_pane ? tabControlsInLayoutOrder(m_pane) : QList<QWidget*>{};
        const qsizetype focused = before.indexOf(QApplication::focusWidget());
        relabel();
        showPane(m_navigation.selection());
        if (focused >= 0) {
            const QList<QWidget*> after = tabControlsInLayoutOrder(m_pane);
            if (focused < after.size()) after[focused]->setFocus(Qt::OtherFocusReason);
        }
    });
}

QWidget* makeSettingsPane(SettingsTab tab, ShieldCoordinator& coordinator, WindowRouter& router) {
    switch (tab) {
    case SettingsTab::general: return new GeneralSettingsView(coordinator, router);
    case SettingsTab::profiles: return new ProfilesSettingsView(coordinator);
    case SettingsTab::privacy: return new PrivacySettingsView(coordinator);
    case SettingsTab::notes: return new NotesSettingsView(coordinator);
    case SettingsTab::presenter: return new PresenterSettingsView(coordinator);
    case SettingsTab::focus: return new FocusSettingsView(coordinator);
    case SettingsTab::permissions: return new PermissionsSettingsView(coordinator);
    case SettingsTab::about: return new AboutSettingsView;
    }
    return new QWidget;
}

void installSettingsWindows(WindowRouter& router) {
    router.settingsViewFactory = [](ShieldCoordinator& c, SettingsNavigation& n, WindowRouter& r) -> QWidget* {
        return new SettingsView(c, n, r);
    };
    router.onboardingViewFactory = [](ShieldCoordinator& c, WindowRouter& r, std::function<void()> finish,
                                      int step) -> QWidget* { return new OnboardingView(c, r, std::move(finish), step); };
}

// ---- General --------------------------------------------------------------------------------

GeneralSettingsView::GeneralSettingsView(ShieldCoordinator& coordinator, WindowRouter& router, QWidget* parent)
    : SettingsPane(coordinator, parent), m_router(router), m_language(new QComboBox), m_login(new QCheckBox) {
    buildLanguageSection();
    buildStartupSection();
    buildShieldOnSection();
    buildShortcutsSection();
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

void GeneralSettingsView::buildLanguageSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Language")), &form);
    m_language->addItem(L(QStringLiteral("Follow system")), QString());
    m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_language->addItem(QStringLiteral("简体中文"), QStringLiteral("zh-Hans"));
    addLabelledRow(form, L(QStringLiteral("Interface language")), m_language);
    addWideRow(form, caption(L(QStringLiteral("Every open Quillvane window switches right away."))));
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int i) {
        const QString v = m_language->itemData(i).toString();
        const std::optional<QString> value = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        m_coordinator.mutateSettings([&](AppSettings& s) { s.languageOverride = value; });
    });
}

void GeneralSettingsView::buildStartupSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Startup")), &form);
    m_login->setText(L(QStringLiteral("Open Quillvane at login")));
    addWideRow(form, m_login);
    connect(m_login, &QCheckBox::toggled, this, &GeneralSettingsView::setLaunchAtLogin);
    auto* guide = new QPushButton(L(QStringLiteral("Show the welcome guide again")));
    guide->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(guide, &QPushButton::clicked, this, [this] { m_router.showOnboarding(); });
    addWideRow(form, guide);
}

void GeneralSettingsView::buildShieldOnSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("When the shield turns on")), &form);
    struct Toggle {
        const char* text;
        bool AppSettings::* field;
    };
    const Toggle toggles[] = {
        {"Flash the screen edges", &AppSettings::edgeFlashEnabled},
        {"Play a sound", &AppSettings::shieldSoundEnabled},
        {"Show a status pill at the top of the screen (hidden from window shares; a whole-screen share shows it)",
         &AppSettings::showStatusPill},
        {"The curtain blocks clicks on desktop icons", &AppSettings::curtainBlocksDesktopClicks},
        {"Hold Alt over the notification guard to peek through it", &AppSettings::optionPeekEnabled},
    };
    for (const Toggle& t : toggles) {
        auto* box = new QCheckBox(L(QString::fromUtf8(t.text)));
        addWideRow(form, box);
        m_toggles.append({box, t.field});
        const auto field = t.field;
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            // The coordinator hands the change to what is on screen (pill, curtain, corner).
            m_coordinator.mutateSettings([&](AppSettings& s) { s.*field = on; });
        });
    }
}

void GeneralSettingsView::buildShortcutsSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Keyboard shortcuts")), &form);
    for (GlobalHotkeyCenter::Action action : GlobalHotkeyCenter::allActions) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(GlobalHotkeyCenter::title(action)));
        h->addStretch(1);
        auto* conflict = new QLabel(L(QStringLiteral("In use by another app")));
        QPalette pal = conflict->palette();
        pal.setColor(QPalette::WindowText, orange());
        conflict->setPalette(pal);
        QFont f = conflict->font();
        f.setPointSizeF(f.pointSizeF() * 0.88);
        conflict->setFont(f);
        conflict->setProperty("action", static_cast<uint>(action));
        m_conflicts.append(conflict);
        h->addWidget(conflict);
        auto* keys = new QLabel(QStringLiteral("Ctrl+Alt+Super+") + GlobalHotkeyCenter::letter(action));
        QPalette kp = keys->palette();
        kp.setColor(QPalette::WindowText, secondary(keys));
        keys->setPalette(kp);
        h->addWidget(keys);
        addWideRow(form, line);
    }
    m_superTaken = caption(L(QStringLiteral(
        "Another program takes the Super key, so these shortcuts never reach Quillvane. It is often the window "
        "manager: in icewm, set Win95Keys=0 in ~/.icewm/preferences.")));
    {
        QPalette pal = m_superTaken->palette();
        pal.setColor(QPalette::WindowText, orange());
        m_superTaken->setPalette(pal);
    }
    m_superTaken->setVisible(false);
    addWideRow(form, m_superTaken);
    addWideRow(form, caption(L(QStringLiteral("Ctrl+Alt+Super+R and Ctrl+Alt+Super+P only work while the shield is on or masks are showing."))));
}

void GeneralSettingsView::refresh() {
    const AppSettings& s = m_coordinator.settings();
    {
        const QSignalBlocker b(m_language);
        const QString v = s.languageOverride.value_or(QString());
        m_language->setCurrentIndex(std::max(0, m_language->findData(v)));
    }
    showChecked(m_login, m_launchAtLogin);
    for (const auto& [box, field] : m_toggles) showChecked(box, s.*field);
    // Read when drawn: a registration that fails meanwhile shows at the next drawing.
    for (QLabel* l : m_conflicts) {
        const auto action = static_cast<GlobalHotkeyCenter::Action>(l->property("action").toUInt());
        l->setVisible(m_coordinator.hotkeys().failed().contains(action));
    }
    m_superTaken->setVisible(m_superKeyTaken);
}

void GeneralSettingsView::paneShown() {
    m_launchAtLogin = m_coordinator.isLaunchAtLoginEnabled();
    m_superKeyTaken = m_coordinator.hotkeys().isSuperKeyTaken();
    refresh();
}

void GeneralSettingsView::setLaunchAtLogin(bool on) {
    m_coordinator.setLaunchAtLogin(on);
    // Always the real state: a refused change shows as it is.
    m_launchAtLogin = m_coordinator.isLaunchAtLoginEnabled();
    showChecked(m_login, m_launchAtLogin);
}

// ---- About ----------------------------------------------------------------------------------

void AboutSettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The statement wraps when the pane is narrow and never grows past 420 when it is wide.
    if (m_content) m_content->setFixedWidth(std::clamp(width() - 80, 200, 420));
}

QString AboutSettingsView::websiteAddress() { return QStringLiteral(QUILLVANE_WEBSITE); }
QString AboutSettingsView::supportAddress() { return QStringLiteral(QUILLVANE_SUPPORT_EMAIL); }

std::optional<QUrl> AboutSettingsView::websiteLink(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (address.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    // A web address needs somewhere to go.
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> AboutSettingsView::supportLink(const QString& address) {
    const QString a = address.trimmed();
    if (a.isEmpty() || a.contains(QLatin1Char('?')) || a.contains(QLatin1Char('&'))) return std::nullopt;
    const QUrl url(QStringLiteral("mailto:") + a, QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty()) return std::nullopt;
    return url;
}

QString AboutSettingsView::versionText() {
    const QString v = QCoreApplication::applicationVersion();
    return LF(QStringLiteral("Version %@"), v.isEmpty() ? QStringLiteral("1.0") : v);
}

AboutSettingsView::AboutSettingsView(QWidget* parent) : AboutSettingsView(websiteAddress(), supportAddress(), parent) {}

AboutSettingsView::AboutSettingsView(const QString& website, const QString& support, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch(1);
    // A column at most 420 wide, centred; the statement wraps inside it.
    auto* content = new QWidget;
    m_content = content;
    content->setFixedWidth(420);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(appIcon().pixmap(QSize(96, 96), devicePixelRatioF()));
    icon->setFixedSize(96, 96);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Quillvane"));
    QFont nf = name->font();
    nf.setPointSizeF(18);
    nf.setBold(true);
    name->setFont(nf);
    stack->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = new QLabel(versionText());
    version->setObjectName(QStringLiteral("aboutVersion"));
    QPalette vp = version->palette();
    vp.setColor(QPalette::WindowText, secondary(version));
    version->setPalette(vp);
    stack->addWidget(version, 0, Qt::AlignHCenter);
    auto* statement = new QLabel(
        L(QStringLiteral("Demo & meeting armor for your desktop. Everything runs on this computer: no screenshots, text or keys ever leave it.")));
    statement->setWordWrap(true);
    statement->setAlignment(Qt::AlignHCenter);
    stack->addWidget(statement);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    const auto addLink = [&](const QString& title, const std::optional<QUrl>& url, const char* objectName) {
        if (!url) return;
        auto* link = new QPushButton(title);
        link->setObjectName(QLatin1String(objectName));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QPalette lp = link->palette();
        lp.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
        link->setPalette(lp);
        const QUrl target = *url;
        connect(link, &QPushButton::clicked, link, [target] { QDesktopServices::openUrl(target); });
        links->addWidget(link);
    };
    addLink(L(QStringLiteral("Website")), websiteLink(website), "websiteLink");
    addLink(L(QStringLiteral("Contact support")), supportLink(support), "supportLink");
    links->setAlignment(Qt::AlignHCenter);
    stack->addLayout(links);
    outer->addWidget(content, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

}  // namespace qv
