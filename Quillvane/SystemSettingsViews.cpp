#include "Quillvane/SystemSettingsViews.h"

#include "Quillvane/ShieldCoordinator.h"
#include "QuillvaneModels/L10n.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

using namespace SettingsKit;

// ---- shared with the welcome guide ----------------------------------------------------------

PermissionPoll::PermissionPoll(ShieldCoordinator& coordinator) : m_coordinator(coordinator) {}

void PermissionPoll::start() {
    if (!m_timer) m_timer = m_coordinator.services().timers->create([this] { pass(); });
    pass();
    m_timer->start(kPeriodSeconds, true);
}

void PermissionPoll::stop() {
    if (m_timer) m_timer->stop();
}

bool PermissionPoll::isRunning() const { return m_timer && m_timer->isActive(); }

void PermissionPoll::pass() {
    if (PermissionCenter* center = m_coordinator.permissionCenter()) m_coordinator.setPermissions(center->snapshot());
}

QString permissionSymbol(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::screenRecording: return QStringLiteral("rectangle.dashed.badge.record");
    case PermissionKind::accessibility: return QStringLiteral("accessibility");
    case PermissionKind::inputMonitoring: return QStringLiteral("keyboard");
    }
    return {};
}

QString permissionTitle(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::screenRecording: return L(QStringLiteral("Screen Recording"));
    case PermissionKind::accessibility: return L(QStringLiteral("Accessibility"));
    case PermissionKind::inputMonitoring: return L(QStringLiteral("Input Monitoring"));
    }
    return {};
}

void addPermissionHeading(QHBoxLayout* h, PermissionKind kind, bool granted, const QWidget* context, int textSpacing) {
    auto* symbol = new QLabel;
    symbol->setFixedWidth(26);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(symbolPixmap(permissionSymbol(kind), 18, granted ? shieldGreen() : secondary(context),
                                   context->devicePixelRatioF()));
    h->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    auto* title = new QLabel(permissionTitle(kind));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    texts->addWidget(title);
    texts->addWidget(caption(permissionExplanation(kind)));
    h->addLayout(texts, 1);
}

QString permissionExplanation(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::screenRecording:
        return L(QStringLiteral(
            "Finds API keys, emails and phone numbers on screen and covers them, and runs the Ghost Notes stealth check. Everything stays on this computer."));
    case PermissionKind::accessibility:
        return L(QStringLiteral("Detects password fields so the keystroke display goes silent while you type a password."));
    case PermissionKind::inputMonitoring:
        return L(QStringLiteral("Shows the shortcuts you press in the keystroke display. Keys are never recorded or stored."));
    }
    return {};
}

QWidget* makePermissionAction(ShieldCoordinator& coordinator, PermissionKind kind, QWidget* parent) {
    if (!PermissionCenter::canRequest(kind)) return caption(L(QStringLiteral("not available on this desktop")), parent);
    auto* allow = new QPushButton(L(QStringLiteral("Allow…")), parent);
    allow->setAccessibleName(L(QStringLiteral("Allow…")) + QLatin1Char(' ') + permissionTitle(kind));
    QObject::connect(allow, &QPushButton::clicked, allow, [&coordinator, kind] {
        // The next poll pass shows the answer.
        if (PermissionCenter* center = coordinator.permissionCenter()) center->request(kind);
    });
    return allow;
}

ScreenCaptureConfirmRow::ScreenCaptureConfirmRow(ShieldCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_status(new StatusLabel), m_busy(new QProgressBar),
      m_button(new QPushButton) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(38, 0, 0, 0);
    column->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(40, 8);
    m_busy->setTextVisible(false);
    line->addWidget(m_busy);
    line->addWidget(m_status, 1);
    line->addSpacing(8);
    line->addWidget(m_button);
    column->addLayout(line);
    column->addWidget(caption(L(QStringLiteral(
        "Quillvane makes one test capture of a small corner of the screen to check that capturing works here. No system prompt appears. Before an important demo, press Confirm again to check once more."))));
    connect(m_button, &QPushButton::clicked, this, [this] { m_coordinator.confirmScreenCapture(); });
    connect(&m_coordinator, &ShieldCoordinator::screenCaptureConfirmationChanged, this, &ScreenCaptureConfirmRow::refresh);
    refresh();
}

QString ScreenCaptureConfirmRow::dateText(const QDateTime& date) {
    // In the interface language, like the sentence around it; the day abbreviated, the time
    // without seconds.
    const QDateTime local = date.toLocalTime();
    if (CoreL10n::currentLanguage() == QLatin1String("zh-Hans")) {
        const QLocale zh(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
        return zh.toString(local, QStringLiteral("yyyy年M月d日 HH:mm"));
    }
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    return en.toString(local, QStringLiteral("MMM d, yyyy ")) + en.toString(local.time(), en.timeFormat(QLocale::ShortFormat));
}

void ScreenCaptureConfirmRow::refresh() {
    using S = ScreenCaptureConfirmation::State;
    const ScreenCaptureConfirmation& c = m_coordinator.screenCaptureConfirmation();
    m_busy->setVisible(c.state == S::confirming);
    m_button->setEnabled(c.state != S::confirming);
    switch (c.state) {
    case S::unconfirmed:
        m_status->set(QStringLiteral("exclamationmark.circle"), L(QStringLiteral("One more step: confirm screen capture")), orange());
        m_button->setText(L(QStringLiteral("Confirm now")));
        break;
    case S::confirming:
        m_status->set(QString(), L(QStringLiteral("Making a test capture…")), palette().color(QPalette::WindowText));
        m_button->setText(L(QStringLiteral("Confirm now")));
        break;
    case S::failed:
        m_status->set(QStringLiteral("xmark.octagon"),
                      L(QStringLiteral("Not confirmed: the test capture failed. If you just changed your desktop's settings, restart Quillvane and try again.")),
                      red());
        m_button->setText(L(QStringLiteral("Try again")));
        break;
    case S::confirmed:
        m_status->set(QStringLiteral("checkmark.seal.fill"),
                      LF(QStringLiteral("Screen capture confirmed (%@)"), dateText(c.date.toDateTime())), shieldGreen());
        m_button->setText(L(QStringLiteral("Confirm again")));
        break;
    }
    m_button->setAccessibleName(m_button->text());
}

void ScreenCaptureConfirmRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // At most one automatic attempt per run, shared with the welcome guide.
    m_coordinator.autoConfirmScreenCaptureIfNeeded();
}

// ---- Do Not Disturb -------------------------------------------------------------------------

FocusSettingsView::FocusSettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent), m_status(new StatusLabel), m_busy(new QProgressBar), m_check(new QPushButton),
      m_turnOff(new QCheckBox(L(QStringLiteral("Turn Do Not Disturb off again")))), m_problems(new QLabel) {
    QFormLayout* form = nullptr;
    addSection(QString(), &form);
    addWideRow(form, paragraph(L(QStringLiteral(
                         "Linux desktops have no common switch for Do Not Disturb, so Quillvane runs two small scripts you set up once. Notifications are silenced only once they are set up; it takes about a minute."))));
    addStatusRows(form);
    addSection(L(QStringLiteral("Set up once")), &form);
    addSetUpSteps(form);
    addSection(L(QStringLiteral("When the shield turns off")), &form);
    addWideRow(form, m_turnOff);
    addWideRow(form, caption(L(QStringLiteral(
                         "Quillvane only turns it off when it turned it on. Leave this off if you use Do Not Disturb on a schedule."))));
    connect(m_turnOff, &QCheckBox::toggled, this,
            [this](bool on) { m_coordinator.mutateSettings([on](AppSettings& s) { s.turnOffFocusOnExit = on; }); });
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

// Whether the scripts are there, the "Check again" button, and why they cannot run.
void FocusSettingsView::addStatusRows(QFormLayout* form) {
    auto* statusRow = new QWidget;
    auto* sh = new QHBoxLayout(statusRow);
    sh->setContentsMargins(0, 0, 0, 0);
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(40, 8);
    m_busy->setTextVisible(false);
    sh->addWidget(m_busy);
    sh->addWidget(m_status, 1);
    sh->addWidget(m_check);
    addWideRow(form, statusRow);
    connect(m_check, &QPushButton::clicked, this, &FocusSettingsView::checkAgain);

    addWideRow(form, m_problems);
    m_problems->setObjectName(QStringLiteral("shortcutProblems"));
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problems->setVisible(false);
}

// The numbered steps with the scripts to save, then the folder and copy buttons.
void FocusSettingsView::addSetUpSteps(QFormLayout* form) {
    // Whole working scripts, first line included: saved as shown, they run.
    const QString folder = QDir::toNativeSeparators(shortcutsFolder(false));
    const QString home = QDir::homePath();
    const QString shownFolder =
        folder.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + folder.mid(home.size()) : folder;
    struct Step {
        QString text;
        QString code;  // a script or a command, shown as it must be typed
    };
    const Step steps[] = {
        {LF(QStringLiteral("Open the scripts folder with the button below. It is %@"), shownFolder), {}},
        {LF(QStringLiteral("Save two scripts there, named exactly “%@” and “%@”. On GNOME and its relatives:"),
            ShortcutsFocusBridge::onShortcutName, ShortcutsFocusBridge::offShortcutName),
         QStringLiteral("# %1\n#!/bin/sh\nexec gsettings set org.gnome.desktop.notifications show-banners false\n\n"
                        "# %2\n#!/bin/sh\nexec gsettings set org.gnome.desktop.notifications show-banners true")
             .arg(ShortcutsFocusBridge::onShortcutName, ShortcutsFocusBridge::offShortcutName)},
        {L(QStringLiteral("With the dunst notification daemon instead:")),
         QStringLiteral("# %1\n#!/bin/sh\nexec dunstctl set-paused true\n\n# %2\n#!/bin/sh\nexec dunstctl set-paused false")
             .arg(ShortcutsFocusBridge::onShortcutName, ShortcutsFocusBridge::offShortcutName)},
        {L(QStringLiteral("Each file starts with its #! line. Make both executable and yours alone; in that folder run:")),
         QStringLiteral("chmod 700 \"%1\" \"%2\"").arg(ShortcutsFocusBridge::onShortcutName, ShortcutsFocusBridge::offShortcutName)},
    };
    int number = 1;
    for (const Step& step : steps) addWideRow(form, stepRow(number++, step.text, step.code));
    auto* buttons = new QWidget;
    auto* bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    auto* open = new QPushButton(L(QStringLiteral("Open the scripts folder")));
    auto* copyOn = new QPushButton(L(QStringLiteral("Copy the first name")));
    auto* copyOff = new QPushButton(L(QStringLiteral("Copy the second name")));
    open->setObjectName(QStringLiteral("openFolder"));
    copyOn->setObjectName(QStringLiteral("copyOn"));
    copyOff->setObjectName(QStringLiteral("copyOff"));
    for (QPushButton* b : {open, copyOn, copyOff}) bh->addWidget(b);
    bh->addStretch(1);
    addWideRow(form, buttons);
    connect(open, &QPushButton::clicked, this, &FocusSettingsView::openShortcutsFolder);
    connect(copyOn, &QPushButton::clicked, this, [] { copyShortcutName(ShortcutsFocusBridge::onShortcutName); });
    connect(copyOff, &QPushButton::clicked, this, [] { copyShortcutName(ShortcutsFocusBridge::offShortcutName); });
}

QWidget* FocusSettingsView::stepRow(int number, const QString& text, const QString& stepCode) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* badge = new QLabel(QString::number(number));
    badge->setFixedSize(20, 20);
    badge->setAlignment(Qt::AlignCenter);
    QFont bf = badge->font();
    bf.setBold(true);
    bf.setPointSizeF(bf.pointSizeF() * 0.85);
    badge->setFont(bf);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.18f);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(fill.name(QColor::HexArgb)));
    h->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* label = paragraph(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(label);
    if (!stepCode.isEmpty()) {
        // The header comment lines name the file; the script itself starts at its #! line.
        QString code = stepCode;
        auto* block = new QLabel;
        block->setObjectName(QStringLiteral("stepCode"));
        block->setTextFormat(Qt::PlainText);
        block->setText(code.replace(QRegularExpression(QStringLiteral("^# (.*)$"), QRegularExpression::MultilineOption),
                                    QStringLiteral("\\1:")));
        block->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        block->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wrapped on screen only (a long command would otherwise widen the pane past the
        // window); a selection copies the lines as they are.
        block->setWordWrap(true);
        block->setContentsMargins(8, 6, 8, 6);
        QColor shade = palette().color(QPalette::Text);
        shade.setAlphaF(0.06f);
        block->setStyleSheet(QStringLiteral("QLabel#stepCode { background: %1; border-radius: 6px; }").arg(shade.name(QColor::HexArgb)));
        texts->addWidget(block);
    }
    h->addLayout(texts, 1);
    return line;
}

void FocusSettingsView::refresh() {
    using K = ShortcutsFocusBridge::Installation::Kind;
    const auto& installation = m_coordinator.focusInstallation();
    m_busy->setVisible(!installation);
    m_status->setVisible(installation.has_value());
    if (installation) {
        switch (installation->kind) {
        case K::installed:
            m_status->set(QStringLiteral("checkmark.circle.fill"), L(QStringLiteral("Both scripts are ready")), shieldGreen());
            break;
        case K::notInstalled:
            m_status->set(QStringLiteral("circle.dashed"), L(QStringLiteral("Not set up yet")), secondary(this));
            break;
        case K::shortcutsUnavailable:
            m_status->set(QStringLiteral("xmark.circle"), L(QStringLiteral("The scripts folder can't be read")), red());
            break;
        case K::partiallyInstalled:
            m_status->set(QStringLiteral("exclamationmark.circle.fill"),
                          LF(QStringLiteral("Missing: %@"), installation->missing.join(QStringLiteral(", "))), orange());
            break;
        }
    }
    QStringList problems;
    for (qsizetype i = 0; i < m_checks.size() && i < 2; ++i) {
        const QString name = i == 0 ? ShortcutsFocusBridge::onShortcutName : ShortcutsFocusBridge::offShortcutName;
        const QString text = problemText(name, m_checks[i]);
        if (!text.isEmpty() && !problems.contains(text)) problems.append(text);
    }
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    m_check->setText(m_isChecking ? L(QStringLiteral("Checking…")) : L(QStringLiteral("Check again")));
    setBusy(m_check, m_isChecking);
    showChecked(m_turnOff, m_coordinator.settings().turnOffFocusOnExit);
}

QString FocusSettingsView::problemText(const QString& name, const platform::ShortcutCheck& check) {
    using P = platform::ShortcutProblem;
    switch (check.problem) {
    case P::none:
    case P::missing: return {};
    case P::unsafeFolder:
        return LF(QStringLiteral("No script is run: other users can change the folder %@. Make it yours alone (chmod 700)."),
                  check.detail);
    case P::notUsersAlone:
        return LF(QStringLiteral("“%@” is not run: it must be a file of yours that no one else can change (chmod 700)."), name);
    case P::notExecutable:
        return LF(QStringLiteral("“%@” can't be started: it is not executable (chmod 700)."), name);
    case P::noInterpreterLine:
        return LF(QStringLiteral("“%@” can't be started: its first line must name its interpreter, such as #!/bin/sh."), name);
    case P::unknownInterpreter:
        return LF(QStringLiteral("“%@” can't be started: its interpreter %@ is not installed."), name, check.detail);
    }
    return {};
}

void FocusSettingsView::recheckScripts() {
    QPointer<FocusSettingsView> self(this);
    m_coordinator.focusBridge().check([self](QList<platform::ShortcutCheck> checks) {
        if (!self) return;
        self->m_checks = checks;
        self->refresh();
    });
}

void FocusSettingsView::paneShown() {
    // One check each time the pane comes on screen; the button keeps reading "Check again".
    ShieldCoordinator* c = &m_coordinator;
    QPointer<QObject> alive(c);
    m_coordinator.focusBridge().installation([c, alive](ShortcutsFocusBridge::Installation i) {
        if (alive) c->setFocusInstallation(i);
    });
    recheckScripts();
}

void FocusSettingsView::checkAgain() {
    if (m_isChecking) return;
    m_isChecking = true;
    refresh();
    recheckScripts();
    QPointer<FocusSettingsView> self(this);
    ShieldCoordinator* c = &m_coordinator;
    QPointer<QObject> alive(c);
    m_coordinator.focusBridge().installation([self, c, alive](ShortcutsFocusBridge::Installation i) {
        // Stored even when the pane has gone meanwhile.
        if (alive) c->setFocusInstallation(i);
        if (!self) return;
        self->m_isChecking = false;
        self->refresh();
    });
}

QString FocusSettingsView::shortcutsFolder(bool create) const {
    const QString folder = QDir(m_coordinator.store().directory()).filePath(QStringLiteral("shortcuts"));
    if (create && !QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

void FocusSettingsView::openShortcutsFolder() {
    const QString folder = shortcutsFolder(true);
    if (openFolder) openFolder(folder);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void FocusSettingsView::copyShortcutName(const QString& name) { QApplication::clipboard()->setText(name); }

// ---- Permissions ----------------------------------------------------------------------------

PermissionsSettingsView::PermissionsSettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent), m_poll(coordinator), m_rowsBox(new QWidget),
      m_confirm(new ScreenCaptureConfirmRow(coordinator)) {
    QFormLayout* form = nullptr;
    addSection(QString(), &form);
    addWideRow(form, paragraph(L(QStringLiteral(
                         "The shield, curtain, masks you draw, Ghost Notes, spotlight and click ripples need no permission. These unlock the rest:"))));
    addSection(QString(), &form);
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    addWideRow(form, m_rowsBox);
    addSection(QString(), &form);
    addWideRow(form, caption(L(QStringLiteral(
                         "Just changed something but it still shows as missing? Some changes apply only after Quillvane restarts."))));
    auto* buttons = new QWidget;
    auto* bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    auto* restart = new QPushButton(L(QStringLiteral("Restart Quillvane")));
    auto* reveal = new QPushButton(L(QStringLiteral("Show Quillvane in the file manager")));
    bh->addWidget(restart);
    bh->addWidget(reveal);
    bh->addStretch(1);
    addWideRow(form, buttons);
    connect(restart, &QPushButton::clicked, this, [this] {
        if (PermissionCenter* c = m_coordinator.permissionCenter()) c->relaunch();
    });
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (PermissionCenter* c = m_coordinator.permissionCenter()) c->revealInFileManager();
    });
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

void PermissionsSettingsView::rebuildRows() {
    auto* rows = static_cast<QVBoxLayout*>(m_rowsBox->layout());
    for (QWidget* w : m_rows)
        if (w) {
            w->hide();
            w->deleteLater();
        }
    rows->removeWidget(m_confirm);
    const PermissionSnapshot& p = m_coordinator.permissions();
    for (PermissionKind kind : allPermissionKinds) {
        const bool granted = p.granted(kind);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        addPermissionHeading(h, kind, granted, this, 3);
        if (granted) {
            auto* allowed = new StatusLabel;
            allowed->set(QStringLiteral("checkmark.circle.fill"), L(QStringLiteral("Allowed")), shieldGreen());
            allowed->setObjectName(QStringLiteral("allowed"));
            h->addWidget(allowed, 0, Qt::AlignTop);
        } else {
            h->addWidget(makePermissionAction(m_coordinator, kind, row), 0, Qt::AlignTop);
        }
        m_rows[static_cast<int>(kind)] = row;
        rows->addWidget(row);
        row->show();
        if (kind == PermissionKind::screenRecording) rows->addWidget(m_confirm);
    }
    m_confirm->setVisible(p.screenRecording);
}

void PermissionsSettingsView::refresh() {
    if (m_shown == m_coordinator.permissions()) return;
    m_shown = m_coordinator.permissions();
    rebuildRows();
}

void PermissionsSettingsView::paneShown() { m_poll.start(); }
void PermissionsSettingsView::paneHidden() { m_poll.stop(); }

}  // namespace qv
