#include "Quillvane/ProfilesSettingsView.h"

#include "Platform/Applications.h"
#include "Quillvane/ShieldCoordinator.h"
#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/ColorHex.h"
#include "QuillvaneModels/L10n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

using namespace SettingsKit;

namespace {

constexpr std::array<CurtainStyleKind, 4> kLookOrder{CurtainStyleKind::syncedWallpaper, CurtainStyleKind::frostedWallpaper,
                                                     CurtainStyleKind::studioGradient, CurtainStyleKind::solidColor};
constexpr std::array<StudioBackdrop, 4> kBackdrops{StudioBackdrop::deepSpace, StudioBackdrop::hazeBlue,
                                                   StudioBackdrop::warmSand, StudioBackdrop::nightGreen};
constexpr std::array<AutoRedactionMode, 3> kModes{AutoRedactionMode::off, AutoRedactionMode::onDemand,
                                                  AutoRedactionMode::liveGuard};

template <typename A, typename T>
int indexIn(const A& array, T value) {
    return int(std::find(array.begin(), array.end(), value) - array.begin());
}

void showIndex(QComboBox* box, int index) {
    const QSignalBlocker b(box);
    box->setCurrentIndex(index);
}

// A form without margins inside a wide row, for rows that come and go together.
QFormLayout* innerForm(QWidget* holder) {
    auto* f = new QFormLayout(holder);
    f->setContentsMargins(0, 0, 0, 0);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setVerticalSpacing(8);
    return f;
}

// The file dialog's names: a desktop entry the lookup reaches shows its Name and icon.
class DesktopEntryNames : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::DecorationRole)) {
            const QString path = QIdentityProxyModel::data(index, QFileSystemModel::FilePathRole).toString();
            if (path.endsWith(QLatin1String(".desktop"))) {
                if (const std::optional<QString> id = platform::desktopIdForFile(path)) {
                    if (const auto entry = platform::findDesktopEntry(*id)) {
                        if (role == Qt::DisplayRole) return entry->name;
                        const QIcon icon = entry->icon();
                        if (!icon.isNull()) return icon;
                    }
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

QAbstractProxyModel* ProfilesSettingsView::makeDesktopEntryNames(QObject* parent) { return new DesktopEntryNames(parent); }

ProfilesSettingsView::ProfilesSettingsView(ShieldCoordinator& coordinator, QWidget* parent)
    : SettingsPane(coordinator, parent), m_picker(new Segmented), m_activeLabel(new QWidget),
      m_makeActive(new QPushButton(L(QStringLiteral("Make this the active profile")))),
      m_restore(new QPushButton(L(QStringLiteral("Restore defaults")))), m_curtain(nullptr), m_curtainDetails(new QWidget),
      m_look(new QComboBox), m_backdropRow(new QWidget), m_backdrop(new QComboBox), m_colorRow(new QWidget),
      m_color(new ColorWell), m_hideApps(nullptr), m_appsDetails(new QWidget), m_appsLayout(nullptr),
      m_addApps(new QPushButton(L(QStringLiteral("Add another app…")))), m_autoRedaction(new QComboBox) {
    buildProfileSection();
    buildCurtainSection();
    buildAppsSection();
    buildNotificationsSection();
    buildAlsoOnSection();
    column()->addStretch(1);
    refreshOnCoordinatorChanges();
}

void ProfilesSettingsView::buildProfileSection() {
    QFormLayout* form = nullptr;
    addSection(QString(), &form);
    m_picker->setAccessibleName(L(QStringLiteral("Profile")));
    addLabelledRow(form, L(QStringLiteral("Profile")), m_picker);
    connect(m_picker, &Segmented::chosen, this, [this](int i) {
        if (i >= 0 && i < m_pickerIDs.size()) setEditingID(m_pickerIDs[i]);
    });
    auto* status = new QWidget;
    auto* sh = new QHBoxLayout(status);
    sh->setContentsMargins(0, 0, 0, 0);
    auto* active = new StatusLabel(m_activeLabel);
    active->set(QStringLiteral("checkmark.circle.fill"),
                L(QStringLiteral("This is the active profile. Changes apply right away, even while the shield is on.")),
                shieldGreen());
    auto* al = new QHBoxLayout(m_activeLabel);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(active);
    sh->addWidget(m_activeLabel, 1);
    sh->addWidget(m_makeActive);
    sh->addStretch(0);
    sh->addWidget(m_restore);
    addWideRow(form, status);
    connect(m_makeActive, &QPushButton::clicked, this, [this] { m_coordinator.setActiveProfile(editedID()); });
    connect(m_restore, &QPushButton::clicked, this, [this] { m_coordinator.resetProfileToBuiltIn(editedID()); });
}

void ProfilesSettingsView::buildCurtainSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Desktop curtain")), &form);
    m_curtain = addToggle(form, L(QStringLiteral("Cover desktop icons and files with a curtain")), &ShieldProfile::curtainEnabled);
    QFormLayout* details = innerForm(m_curtainDetails);
    for (CurtainStyleKind k : kLookOrder) m_look->addItem(CurtainStyleKinds::displayName(k));
    addLabelledRow(details, L(QStringLiteral("Curtain look")), m_look);
    connect(m_look, &QComboBox::currentIndexChanged, this,
            [this](int i) { update(ShieldCoordinator::curtainKindEdit(kLookOrder[size_t(i)])); });
    QFormLayout* backdropForm = innerForm(m_backdropRow);
    for (StudioBackdrop b : kBackdrops) m_backdrop->addItem(StudioBackdrops::displayName(b));
    addLabelledRow(backdropForm, L(QStringLiteral("Backdrop")), m_backdrop);
    connect(m_backdrop, &QComboBox::currentIndexChanged, this,
            [this](int i) { update(ShieldCoordinator::backdropPresetEdit(kBackdrops[size_t(i)])); });
    details->addRow(m_backdropRow);
    QFormLayout* colorForm = innerForm(m_colorRow);
    addLabelledRow(colorForm, L(QStringLiteral("Color")), m_color);
    connect(m_color, &ColorWell::colorChosen, this, [this](const QColor& chosen) {
        // Written in sRGB; a colour that cannot be converted is stored as black.
        QColor c = chosen.toRgb();
        if (!c.isValid()) c = Qt::black;
        update(ShieldCoordinator::solidColorEdit(c.redF(), c.greenF(), c.blueF()));
    });
    details->addRow(m_colorRow);
    details->addRow(caption(L(QStringLiteral(
        "The curtain sits just above desktop icons: your windows stay on top and usable. Wallpapers that cannot be read fall back to a gradient."))));
    addWideRow(form, m_curtainDetails);
}

void ProfilesSettingsView::buildAppsSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Chat and mail apps")), &form);
    m_hideApps = addToggle(form, L(QStringLiteral("Hide these apps while the shield is on")), &ShieldProfile::hideApps);
    auto* appsColumn = new QVBoxLayout(m_appsDetails);
    appsColumn->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QWidget;
    m_appsLayout = new QVBoxLayout(rows);
    m_appsLayout->setContentsMargins(0, 0, 0, 0);
    m_appsLayout->setSpacing(4);
    appsColumn->addWidget(rows);
    m_addApps->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    appsColumn->addWidget(m_addApps, 0, Qt::AlignLeft);
    appsColumn->addWidget(caption(L(QStringLiteral(
        "Hidden apps keep running and come back when the shield turns off. A new message can't pop up a window while they're hidden."))));
    addWideRow(form, m_appsDetails);
    connect(m_addApps, &QPushButton::clicked, this, &ProfilesSettingsView::chooseApps);
}

void ProfilesSettingsView::buildNotificationsSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Notifications")), &form);
    m_focus = addToggle(form, L(QStringLiteral("Turn on Do Not Disturb (runs your “Quillvane DND On” script)")),
                        &ShieldProfile::triggerFocusShortcut);
    m_corner = addToggle(form, L(QStringLiteral("Cover the notification corner")), &ShieldProfile::notificationCornerBlockerEnabled);
    addWideRow(form, caption(L(QStringLiteral(
                         "The notification guard covers the top-right corner of the main display, where most notification daemons show their banners, in case one gets through. Banners shown elsewhere are not covered: lxqt-notificationd puts them at the bottom right unless its settings place them at the top right."))));
}

void ProfilesSettingsView::buildAlsoOnSection() {
    QFormLayout* form = nullptr;
    addSection(L(QStringLiteral("Also when the shield turns on")), &form);
    for (AutoRedactionMode m : kModes) m_autoRedaction->addItem(AutoRedactionModes::displayName(m));
    addLabelledRow(form, L(QStringLiteral("Auto-redaction")), m_autoRedaction);
    connect(m_autoRedaction, &QComboBox::currentIndexChanged, this, [this](int i) {
        const AutoRedactionMode mode = kModes[size_t(i)];
        update([mode](ShieldProfile& p) { p.autoRedactionMode = mode; });
    });
    m_notes = addToggle(form, L(QStringLiteral("Show Ghost Notes")), &ShieldProfile::showGhostNotesOnStart);
    m_ripple = addToggle(form, L(QStringLiteral("Show click ripples")), &ShieldProfile::enableClickRipple);
    m_keystrokes = addToggle(form, L(QStringLiteral("Show keystrokes")), &ShieldProfile::enableKeystrokeHUD);
}

QCheckBox* ProfilesSettingsView::addToggle(QFormLayout* form, const QString& text, bool ShieldProfile::* field) {
    auto* box = new QCheckBox(text);
    addWideRow(form, box);
    m_toggles.append({box, field});
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { update([field, on](ShieldProfile& p) { p.*field = on; }); });
    return box;
}

QUuid ProfilesSettingsView::editedID() const { return m_editingID.value_or(m_coordinator.settings().activeProfileID); }

ShieldProfile ProfilesSettingsView::editedProfile() const {
    const AppSettings& s = m_coordinator.settings();
    const QUuid id = editedID();
    for (const ShieldProfile& p : s.profiles)
        if (p.id == id) return p;
    return s.activeProfile();
}

void ProfilesSettingsView::setEditingID(const QUuid& id) {
    m_editingID = id;
    refresh();
}

void ProfilesSettingsView::update(const std::function<void(ShieldProfile&)>& mutate) {
    m_coordinator.updateProfile(editedID(), mutate);
}

QStringList ProfilesSettingsView::listedApps(const ShieldProfile& profile) {
    QStringList out;
    for (const ChatAppCatalog::Entry& e : ChatAppCatalog::entries())
        if (AppVelkManager::isInstalled(e.bundleID)) out.append(e.bundleID);
    QStringList extra;
    for (const QString& id : profile.hiddenAppBundleIDs)
        if (!out.contains(id) && !extra.contains(id)) extra.append(id);
    return out + extra;
}

void ProfilesSettingsView::rebuildPicker() {
    m_picker->clear();
    m_pickerIDs.clear();
    m_pickerNames.clear();
    const auto& profiles = m_coordinator.settings().profiles;
    for (size_t i = 0; i < profiles.size(); ++i) {
        m_picker->add(int(i), profiles[i].displayName(), symbolIcon(profiles[i].iconSymbol, shieldGreen()))->show();
        m_pickerIDs.append(profiles[i].id);
        m_pickerNames.append(profiles[i].displayName());
    }
}

void ProfilesSettingsView::rebuildApps(const ShieldProfile& profile) {
    const QStringList ids = listedApps(profile);
    if (ids != m_appIDs) {
        for (QCheckBox* row : m_appRows) {
            row->parentWidget()->hide();
            row->parentWidget()->deleteLater();
        }
        m_appRows.clear();
        m_appIDs = ids;
        for (const QString& id : ids) {
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            auto* box = new QCheckBox;
            box->setIconSize(QSize(18, 18));
            const std::optional<AppVelkManager::AppInfo> info = AppVelkManager::appInfo(id);
            const QString name = info && !info->name.isEmpty() ? info->name : id;
            box->setText(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            box->setAccessibleName(name);
            const bool hasIcon = info && info->icon && !info->icon->isNull();
            box->setIcon(hasIcon ? *info->icon : symbolIcon(QStringLiteral("app.dashed"), secondary(this)));
            // The icon file is read off the main thread; the placeholder stays until it arrives.
            if (!hasIcon) {
                if (const auto app = platform::findInstalledApplication(id)) {
                    QPointer<QCheckBox> row(box);
                    platform::loadIcon(*app, 36, box, [row](QIcon icon) {
                        if (row && !icon.isNull()) row->setIcon(icon);
                    });
                }
            }
            box->setProperty("appID", id);
            h->addWidget(box);
            if (!info || info->name.isEmpty()) h->addWidget(caption(L(QStringLiteral("not installed"))));
            h->addStretch(1);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { update(ShieldCoordinator::hiddenApplicationEdit(id, on)); });
            m_appsLayout->addWidget(line);
            line->show();
            m_appRows.append(box);
        }
        setTabOrder(m_hideApps, m_appRows.isEmpty() ? static_cast<QWidget*>(m_addApps) : m_appRows.first());
        for (int i = 0; i + 1 < m_appRows.size(); ++i) setTabOrder(m_appRows[i], m_appRows[i + 1]);
        if (!m_appRows.isEmpty()) setTabOrder(m_appRows.last(), m_addApps);
    }
    for (QCheckBox* row : m_appRows) showChecked(row, profile.hiddenAppBundleIDs.contains(row->property("appID").toString()));
}

QList<QCheckBox*> ProfilesSettingsView::appRows() const { return m_appRows; }

void ProfilesSettingsView::refresh() {
    const AppSettings& s = m_coordinator.settings();
    QList<QUuid> ids;
    QList<QString> names;
    for (const ShieldProfile& p : s.profiles) {
        ids.append(p.id);
        names.append(p.displayName());
    }
    if (ids != m_pickerIDs || names != m_pickerNames) rebuildPicker();
    const ShieldProfile p = editedProfile();
    m_picker->showSelected(int(m_pickerIDs.indexOf(p.id)));
    const bool isActive = p.id == s.activeProfileID;
    m_activeLabel->setVisible(isActive);
    m_makeActive->setVisible(!isActive);
    m_restore->setVisible(p.builtIn.has_value());
    for (const auto& [box, field] : m_toggles) showChecked(box, p.*field);

    m_curtainDetails->setVisible(p.curtainEnabled);
    const CurtainStyleKind kind = p.curtainStyle.kind();
    showIndex(m_look, indexIn(kLookOrder, kind));
    m_backdropRow->setVisible(kind == CurtainStyleKind::studioGradient);
    m_colorRow->setVisible(kind == CurtainStyleKind::solidColor);
    if (kind == CurtainStyleKind::studioGradient)
        showIndex(m_backdrop, indexIn(kBackdrops, StudioBackdrops::fromPresetID(p.curtainStyle.presetID().value_or(QString()))));
    if (kind == CurtainStyleKind::solidColor) {
        const auto c = ColorHex::components(p.curtainStyle.hex().value_or(QString()));
        m_color->showColor(c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)) : QColor(Qt::black));
    }

    m_appsDetails->setVisible(p.hideApps);
    rebuildApps(p);
    showIndex(m_autoRedaction, indexIn(kModes, p.autoRedactionMode));
}

void ProfilesSettingsView::addDesktopEntries(const QStringList& paths) {
    QStringList ids;
    for (const QString& path : paths) {
        const std::optional<QString> id = platform::desktopIdForFile(path);
        if (id) ids.append(*id);
    }
    // The add rule skips listed ones and our own; the update is made even when nothing was taken.
    update(m_coordinator.addApplicationsEdit(ids));
}

void ProfilesSettingsView::chooseApps() {
    QStringList chosen;
    if (chooseFiles) {
        chosen = chooseFiles(this);
    } else {
        QFileDialog dialog(this, L(QStringLiteral("Add another app…")), QStringLiteral("/usr/share/applications"),
                           L(QStringLiteral("Applications (*.desktop)")));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, L(QStringLiteral("Add")));
        // Our own dialog: it lists entries by their Name and icon and never runs one.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        QList<QUrl> places;
        for (const QString& dir : platform::applicationDirectories())
            if (QDir(dir).exists()) places.append(QUrl::fromLocalFile(dir));
        dialog.setSidebarUrls(places);
        dialog.setProxyModel(makeDesktopEntryNames(&dialog));
        if (dialog.exec() != QDialog::Accepted) return;
        chosen = dialog.selectedFiles();
    }
    if (chosen.isEmpty()) return;
    addDesktopEntries(chosen);
}

}  // namespace qv
