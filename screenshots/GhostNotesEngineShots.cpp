// shot-links: GhostNotesEngine Platform
// The notes panel's view in each of its states, drawn over a desktop-like backdrop the way the
// translucent card shows on screen: every block kind, the toolbar, editing, collapsed,
// the toolbar of the narrowest panel, click-through on, and the self-check banner for each result.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "GhostNotesEngine/NoteBlocksView.h"
#include "GhostNotesEngine/ProbeReportBanner.h"
#include "Platform/Fake/FakePlatform.h"
#include "ShotSupport.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <functional>

using namespace qv;

namespace {

const QString kBody = QStringLiteral(
    "# Product demo\n"
    "## Before we start\n"
    "- Close the chat apps\n"
    "  - and the mail client\n"
    "- [x] Share **one window**\n"
    "- [ ] Open the `staging` dashboard\n"
    "1. Sign in as the *demo* user\n"
    "2) Show the [release notes](https://example.org)\n"
    "\n"
    "Speak slowly; ~~rush~~ pause after each step.");

// A desktop behind the panel: a muted gradient with a window of text, so translucency shows.
QImage backdrop(QSize size, double ratio) {
    QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(58, 84, 120));
    g.setColorAt(1, QColor(118, 92, 128));
    p.fillRect(QRect(QPoint(), size), g);
    p.fillRect(QRect(24, 40, size.width() - 48, size.height() - 40), QColor(246, 246, 243));
    p.setPen(QColor(60, 60, 60));
    QFont f = QApplication::font();
    f.setPixelSize(13);
    p.setFont(f);
    for (int y = 64, i = 0; y < size.height(); y += 20, ++i)
        p.drawText(40, y, i % 3 ? QStringLiteral("quarterly figures, revenue by region and the plan for next year")
                                : QStringLiteral("Agenda: welcome, numbers, roadmap, questions"));
    return img;
}

struct Shot {
    QString name;
    std::function<void(GhostNotesController&, GhostNotesView&)> setUp;
    QSize size = QSize(420, 160);
};

bool make(const QString& dir, const Shot& shot, platform::FakePlatform& fake) {
    GhostNotesAppearance look;
    GhostNotesController controller(GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Product demo"), kBody, Date{}},
                                    look, fake.services());
    controller.setNotes({controller.document(),
                         GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Client call"), QString(), Date{}}});
    GhostNotesView view(&controller);
    view.resize(shot.size);
    shot.setUp(controller, view);
    view.resize(QSize(int(controller.appearance().width),
                      controller.appearance().isCollapsed ? 44 : int(controller.appearance().height)));
    const QSize margin(24, 24);
    bool ok = true;
    for (int scale : {1, 2}) {
        QImage img = backdrop(view.size() + margin * 2, scale);
        const QImage card = shots::render(view, scale);
        QPainter p(&img);
        p.drawImage(QPoint(margin.width(), margin.height()), card);
        p.end();
        ok = shots::save(img, dir, shot.name, scale) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    platform::FakePlatform fake;

    const auto report = [](StealthProbeStatus status, const char* detail) {
        return [status, detail](GhostNotesController& c, GhostNotesView&) {
            c.setProbeReport(StealthProbeReport{status, QStringLiteral("Debian GNU/Linux 12"), Date{}, QString::fromUtf8(detail)});
            c.setShowsProbeReport(true);
            GhostNotesAppearance a = c.appearance();
            a.height = 300;
            c.setAppearance(a);
        };
    };
    const Shot list[] = {
        {QStringLiteral("ghost-notes-blocks"),
         [](GhostNotesController& c, GhostNotesView&) {
             GhostNotesAppearance a = c.appearance();
             a.height = 330;
             c.setAppearance(a);
         }},
        {QStringLiteral("ghost-notes-toolbar"),
         [](GhostNotesController& c, GhostNotesView& v) {
             GhostNotesAppearance a = c.appearance();
             a.height = 250;
             c.setAppearance(a);
             v.setHovering(true);
         }},
        {QStringLiteral("ghost-notes-editing"),
         [](GhostNotesController& c, GhostNotesView& v) {
             GhostNotesAppearance a = c.appearance();
             a.height = 250;
             c.setAppearance(a);
             c.setEditing(true);
             QTextCursor cursor = v.editor()->textCursor();
             cursor.setPosition(9);  // in the first line, so the top of the note shows
             v.editor()->setTextCursor(cursor);
         }},
        {QStringLiteral("ghost-notes-collapsed"),
         [](GhostNotesController& c, GhostNotesView&) { c.setCollapsed(true); }},
        // The narrowest panel: the toolbar fits by leaving out the opacity controls.
        {QStringLiteral("ghost-notes-toolbar-narrow"),
         [](GhostNotesController& c, GhostNotesView& v) {
             GhostNotesAppearance a = c.appearance();
             a.width = 260;
             a.height = 200;
             c.setAppearance(a);
             v.setHovering(true);
         }},
        // Click-through on, the pointer elsewhere (it goes through): the sign where the button is.
        {QStringLiteral("ghost-notes-click-through"),
         [](GhostNotesController& c, GhostNotesView&) {
             c.setOpacity(0.55);
             c.setClickThrough(true);
         }},
        {QStringLiteral("ghost-notes-banner-visible"), report(StealthProbeStatus::visibleInFullDisplayCapture, "marker 91%")},
        {QStringLiteral("ghost-notes-banner-unavailable"), report(StealthProbeStatus::permissionRequired, nullptr)},
        {QStringLiteral("ghost-notes-banner-failed"), report(StealthProbeStatus::failed, "marker 0%")},
        {QStringLiteral("ghost-notes-banner-hidden"), report(StealthProbeStatus::hiddenInFullDisplayCapture, "marker 0%")},
    };
    bool ok = true;
    for (const Shot& s : list) ok = make(dir, s, fake) && ok;
    return ok ? 0 : 1;
}
