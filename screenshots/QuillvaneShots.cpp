// shot-links: Quillvane
// The application shell: the popover (shield off with its banners; shield on with the mask
// controls; shield on after a live switch to Chinese), the tray icon in both states, the status
// pill and a corner of the edge flash in green (on) and amber (off). Drawn over the real
// coordinator on the in-memory platform.

#include "ShotSupport.h"

#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/ShellIcons.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/ShieldOverlays.h"
#include "Quillvane/ShieldPopoverView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

using namespace qv;

namespace {

struct World {
    QTemporaryDir dir;
    platform::FakePlatform fake{dir.path()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    PermissionCenter permissions{[this] {
        PermissionCenter::Sources s;
        s.capture = fake.capture.get();
        s.screens = fake.screens.get();
        s.accessibilityEnabled = [](std::function<void(bool)> answer) { answer(true); };
        s.inputMonitoringAvailable = [] { return true; };
        return s;
    }()};
    std::unique_ptr<ShieldCoordinator> coordinator;

    explicit World(bool leftovers) {
        if (leftovers)
            fake.userDefaults->setValue(QStringLiteral("Quillvane.hiddenAppsLedger"),
                                        QStringList{QStringLiteral("org.telegram.desktop"), QStringLiteral("thunderbird")});
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.keyTap = &keyTap;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(dir.filePath(QStringLiteral("shortcuts")));
        d.permissionCenter = &permissions;
        d.settingsDirectory = dir.path();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
    }
};

// A strip of panel with the icon on it, as a tray shows it.
class TrayStrip : public QWidget {
public:
    TrayStrip(bool active, QColor panel) : m_active(active), m_panel(panel) { setFixedSize(96, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_panel);
        const QPixmap icon = ShellIcons::trayIcon(m_active).pixmap(QSize(22, 22), devicePixelRatioF());
        p.drawPixmap(QPoint(width() - 22 - 8, 3), icon);
    }

private:
    bool m_active;
    QColor m_panel;
};

// The top-left corner of a display with the flash border over a plain desktop.
class FlashCorner : public QWidget {
public:
    explicit FlashCorner(QColor colour) : m_colour(colour) { setFixedSize(320, 200); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x2b, 0x3a, 0x4f));
        // A small display drawn as one strip that spans it; we show its top-left quarter.
        EdgeFlashView view(m_colour, true, QSize(640, 400), QPoint(0, 0));
        view.resize(640, 400);
        QImage image(view.size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        p.drawImage(QPoint(0, 0), image);
    }

private:
    QColor m_colour;
};

bool popoverShots(const QString& out) {
    bool ok = true;
    {
        World w(true);
        w.coordinator->refreshPermissions();
        w.coordinator->updateActiveProfile([](ShieldProfile& p) { p.triggerFocusShortcut = true; });
        w.coordinator->setFocusInstallation(ShortcutsFocusBridge::Installation::notInstalled());
        w.coordinator->setNotice(QStringLiteral("Scan complete: nothing sensitive found."));
        ShieldPopoverView view(*w.coordinator, {});
        view.refresh();
        ok = shots::saveBoth(view, out, QStringLiteral("popover-off-banners")) && ok;
    }
    {
        World w(false);
        w.coordinator->activateShield();
        w.coordinator->finishDrawingMask(Rect(100, 100, 300, 60));
        w.coordinator->finishDrawingMask(Rect(100, 300, 300, 60));
        w.coordinator->setNotice(std::nullopt);
        ShieldPopoverView view(*w.coordinator, {});
        view.refresh();
        ok = shots::saveBoth(view, out, QStringLiteral("popover-on-masks")) && ok;
    }
    {
        // The shield on, then the interface language switched to Chinese while the popover is
        // open: every text follows at once.
        World w(false);
        w.coordinator->activateShield();
        ShieldPopoverView view(*w.coordinator, {});
        view.refresh();
        w.coordinator->mutateSettings([](AppSettings& s) { s.languageOverride = QStringLiteral("zh-Hans"); });
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ok = shots::saveBoth(view, out, QStringLiteral("popover-on-zh-Hans")) && ok;
        w.coordinator->mutateSettings([](AppSettings& s) { s.languageOverride.reset(); });
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    {
        // Without a compositing manager: the Spotlight tile says it cannot dim, and a click on
        // it explains why.
        World w(false);
        w.fake.panels->setCompositing(false);
        w.coordinator->toggleSpotlight();
        ShieldPopoverView view(*w.coordinator, {});
        view.refresh();
        ok = shots::saveBoth(view, out, QStringLiteral("popover-no-compositor")) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    bool ok = popoverShots(out);

    QWidget trays;
    auto* layout = new QHBoxLayout(&trays);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (bool active : {false, true})
        for (const QColor& panel : {QColor(0x30, 0x30, 0x30), QColor(0xE8, 0xE8, 0xE8)}) layout->addWidget(new TrayStrip(active, panel));
    trays.adjustSize();
    ok = shots::saveBoth(trays, out, QStringLiteral("tray-icon-off-on")) && ok;

    StatusPillView pill;
    pill.label()->setText(QStringLiteral("Meeting \u00B7 Curtain \u00B7 Do Not Disturb"));
    pill.resize(300, int(ShieldStatusPill::height));
    ok = shots::saveBoth(pill, out, QStringLiteral("status-pill")) && ok;

    FlashCorner green(ShieldColor::green), amber(ShieldColor::amber);
    ok = shots::saveBoth(green, out, QStringLiteral("edge-flash-corner-green")) && ok;
    ok = shots::saveBoth(amber, out, QStringLiteral("edge-flash-corner-amber")) && ok;
    return ok ? 0 : 1;
}
