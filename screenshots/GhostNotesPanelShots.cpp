// shot-links: GhostNotesEngine Platform
// The notes panel as it shows on a real X server, over another application's window: once
// without a compositing manager (the window cut to the card, drawn opaque) and once with one
// (the translucent card). Read back from the screen the way any program captures it. The 2x
// pictures come from a second run of this program at Qt scale factor 2.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "Platform/X11/X11Platform.h"
#include "ShotSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <memory>

using namespace qv;

namespace {

const QString kBody = QStringLiteral(
    "# Quarterly review\n"
    "- [x] Share **one window**\n"
    "- [ ] Numbers by region\n"
    "1. Roadmap, then questions\n"
    "Keep `staging` closed.");

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets the server and the panel settle (a repaint, a restack) before reading the screen.
void settle(int ms) { waitFor([] { return false; }, ms); }

int runAtScale(const QString& dir, int scale) {
    auto services = platform::makeX11Platform();
    if (!services) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    // Another application's window under the notes (its text runs under the panel), in points
    // like the panel: the helper runs at the same scale factor.
    const double middle = services->screens->displays().isEmpty() ? 960 : services->screens->displays().front().frame.midX();
    const QRect under(int(middle) - 260, 0, 520, 300);
    QProcess app;
    app.setProgram(QStringLiteral(QV_TEXT_WINDOW));
    QStringList args = {"--rect", QStringLiteral("%1,%2,%3,%4").arg(under.x()).arg(under.y()).arg(under.width()).arg(under.height()),
                        "--px", "15", "--title", "Slides", "--bg", "#f4f1e8", "--frameless"};
    for (int i = 0; i < 12; ++i)
        args << "--line" << (i % 2 ? QStringLiteral("Revenue by region: EMEA 4.2, APAC 3.1, AMER 5.6, all up on last year")
                                   : QStringLiteral("Plan for next year: three launches, one per quarter, then questions"));
    app.setArguments(args);
    app.start();
    QByteArray helperOutput;
    waitFor([&] {
        helperOutput += app.readAll();
        return helperOutput.contains("ready") || app.state() != QProcess::Running;
    }, 15000);

    GhostNotesAppearance look;
    look.height = 200;
    auto controller = std::make_unique<GhostNotesController>(
        GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Quarterly review"), kBody, Date{}}, look, *services);
    controller->show();
    waitFor([&] { return controller->panel()->windowHandle() && controller->panel()->windowHandle()->isExposed(); }, 5000);
    settle(400);

    const Rect frame = services->panels->frame(controller->panel());
    const Rect area = frame.outset(24, 24);
    bool ok = true;
    const auto shoot = [&](const QString& name) {
        const platform::CaptureResult shot = services->capture->captureRect(area);
        if (!shot.ok()) {
            std::fprintf(stderr, "capture failed: %s %s\n",
                         qPrintable(shot.error ? describe(*shot.error) : QStringLiteral("empty picture")),
                         qPrintable(shot.detail));
            ok = false;
            return;
        }
        ok = shots::save(shot.image, dir, name, scale) && ok;
    };
    shoot(QStringLiteral("ghost-notes-panel-opaque"));

    QProcess compositor;
    compositor.setProgram(QStringLiteral("xcompmgr"));
    compositor.start();
    if (compositor.waitForStarted(5000) && waitFor([&] { return services->panels->isCompositing(); }, 10000)) {
        settle(600);
        shoot(QStringLiteral("ghost-notes-panel-translucent"));
    } else {
        std::fprintf(stderr, "no compositing manager: the translucent picture is left out\n");
        ok = false;
    }
    controller.reset();
    compositor.terminate();
    compositor.waitForFinished(3000);
    app.closeWriteChannel();
    app.waitForFinished(3000);
    services.reset();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QByteArray scaleEnv = qgetenv("QV_SHOT_SCALE");
    if (scaleEnv.isEmpty()) {
        // Once per scale, each in a process of its own (the scale factor is read at start).
        int status = 0;
        for (int scale : {1, 2}) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QV_SHOT_SCALE"), QString::number(scale));
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QString::fromLocal8Bit(argv[0]), {QString::fromLocal8Bit(argv[1])});
            if (!child.waitForFinished(120000) || child.exitCode() != 0) status = 1;
        }
        return status;
    }
    QApplication qapp(argc, argv);
    return runAtScale(QString::fromLocal8Bit(argv[1]), scaleEnv.toInt());
}
