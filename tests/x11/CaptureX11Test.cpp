// Capture of a real X server without our own windows: what another application shows is
// captured even under a window of ours, but not under another application's window.
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::platform;
using qv::x11test::colourNear;

namespace {

const QColor kOther(0xd0, 0x20, 0x20);   // another application's window
const QColor kOurs(0x20, 0x40, 0xe0);    // a window of ours over it
const QColor kCover(0x20, 0xb0, 0x40);   // another application's window over it

struct CoverCase {
    const char* name;
    enum { none, ourFramed, ourOverrideRedirect, otherApp } cover;
    QColor expectedWithoutOurs;  // captureDisplay at the centre
    QColor expectedAsShown;      // captureRect at the centre
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class CaptureCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CaptureCover, CapturesWhatIsUnderOurWindowsOnly) {
    const CoverCase& c = GetParam();
    X11ScreenCapture capture;
    ASSERT_FALSE(capture.canCapture());
    const DisplayListResult listed = capture.captureableDisplays();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.displays.size(), 1);
    const std::uint32_t id = listed.displays.first().id;

    x11test::HelperWindow other;
    ASSERT_TRUE(other.start({"--rect", x11test::rectArg(QRect(300, 250, 500, 400)), "--bg", kOther.name()}))
        << other.errorOutput().toStdString();
    const QPoint centre = other.clientRect().center();
    const QRect coverRect(centre.x() - 100, centre.y() - 80, 200, 160);

    x11test::HelperWindow otherCover;
    std::unique_ptr<QWidget> ours;
    switch (c.cover) {
    case CoverCase::none: break;
    case CoverCase::ourFramed: ours = x11test::showOwnWindow(coverRect, kOurs, false); break;
    case CoverCase::ourOverrideRedirect: ours = x11test::showOwnWindow(coverRect, kOurs, true); break;
    case CoverCase::otherApp:
        ASSERT_TRUE(otherCover.start({"--rect", x11test::rectArg(coverRect), "--bg", kCover.name()}));
        break;
    }

    // The screen shows the cover (ours included) ...
    const Rect centreRect(centre.x() - 2, 1080 - centre.y() - 2, 4, 4);
    ASSERT_TRUE(x11test::waitUntil([&] {
        const CaptureResult shown = capture.captureRect(centreRect);
        return shown.ok() && colourNear(shown.image.pixel(2, 2), c.expectedAsShown);
    })) << "the screen never showed the expected window";

    // ... while the capture without our windows shows what lies under ours.
    const CaptureResult full = capture.captureDisplay(id);
    ASSERT_TRUE(full.ok()) << full.detail.toStdString();
    EXPECT_EQ(full.image.size(), QSize(1920, 1080));
    EXPECT_EQ(full.image.format(), QImage::Format_RGB32);
    const QRgb px = full.image.pixel(centre);
    EXPECT_TRUE(colourNear(px, c.expectedWithoutOurs))
        << c.name << ": got " << qPrintable(QColor(px).name()) << " expected " << qPrintable(c.expectedWithoutOurs.name());
    // Outside every window of the test the capture shows the desktop, not our colour.
    EXPECT_FALSE(colourNear(full.image.pixel(10, 1070), kOurs));

    // The capture lists the windows it drew, bottom to top: the other application's window
    // (inside its frame), and over it its cover when that is another application's, never ours.
    const auto otherListed = std::find_if(full.windows.begin(), full.windows.end(),
                                          [&](const QRect& w) { return w.contains(other.clientRect()); });
    EXPECT_NE(otherListed, full.windows.end());
    const auto covering = std::count_if(full.windows.begin(), full.windows.end(),
                                        [&](const QRect& w) { return w.contains(coverRect); });
    EXPECT_EQ(covering, c.cover == CoverCase::otherApp ? 2 : 1) << c.name;
    // A scaled capture lists them in its own pixels.
    const CaptureResult half = capture.captureDisplay(id, QSize(960, 540));
    ASSERT_TRUE(half.ok());
    ASSERT_EQ(half.windows.size(), full.windows.size());
    for (qsizetype i = 0; i < full.windows.size(); ++i)
        EXPECT_LE((half.windows[i].topLeft() * 2 - full.windows[i].topLeft()).manhattanLength(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CaptureCover,
    ::testing::Values(CoverCase{"uncovered", CoverCase::none, kOther, kOther},
                      CoverCase{"ourFramedWindow", CoverCase::ourFramed, kOther, kOurs},
                      CoverCase{"ourOverrideRedirectWindow", CoverCase::ourOverrideRedirect, kOther, kOurs},
                      CoverCase{"otherApplicationWindow", CoverCase::otherApp, kCover, kCover}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

// Claims the compositing-manager selection of screen 0 for as long as it lives, as a
// compositing manager does (the server itself does not blend then, but the capture must).
class CompositorSelection {
public:
    bool claim() {
        m_conn = x11::Connection::open();
        if (!m_conn) return false;
        xcb_connection_t* c = m_conn->get();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_conn->root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = m_conn->atom("_NET_WM_CM_S0");
        xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool ok = owner && owner->owner == window;
        std::free(owner);
        return ok;
    }

private:
    std::unique_ptr<x11::Connection> m_conn;  // closing it gives the selection up
};

struct AlphaCase {
    const char* name;
    bool compositor;
    QColor expected;  // red under 50 % blue
};
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class CaptureAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(CaptureAlpha, WindowWithAnAlphaChannelAsTheUserSeesIt) {
    const AlphaCase& c = GetParam();
    X11ScreenCapture capture;
    const DisplayListResult listed = capture.captureableDisplays();
    ASSERT_TRUE(listed.ok());
    x11test::HelperWindow below, translucent;
    ASSERT_TRUE(below.start({"--rect", "200,200,400,300", "--bg", "#ff0000"}));
    ASSERT_TRUE(translucent.start({"--rect", "300,250,200,200", "--bg", "#0000ff", "--alpha", "128", "--frameless"}));
    const QPoint centre = translucent.clientRect().center();
    const Rect centreRect(centre.x(), 1080 - centre.y() - 1, 1, 1);
    if (!c.compositor) {
        // Without a compositing manager the server shows the window's pixels unblended.
        ASSERT_TRUE(x11test::waitUntil([&] {
            const CaptureResult shown = capture.captureRect(centreRect);
            return shown.ok() && colourNear(shown.image.pixel(0, 0), c.expected, 12);
        })) << qPrintable(QColor(capture.captureRect(centreRect).image.pixel(0, 0)).name());
    }
    CompositorSelection selection;
    if (c.compositor) {
        ASSERT_TRUE(selection.claim());
    }
    // A window of ours on top changes nothing in the capture.
    auto ours = x11test::showOwnWindow(QRect(centre - QPoint(30, 30), QSize(60, 60)), kOurs, true);
    const CaptureResult full = capture.captureDisplay(listed.displays.first().id);
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(colourNear(full.image.pixel(centre), c.expected, 12)) << qPrintable(QColor(full.image.pixel(centre)).name());
}

INSTANTIATE_TEST_SUITE_P(Compositing, CaptureAlpha,
                         ::testing::Values(AlphaCase{"noCompositingManager", false, QColor(0, 0, 128)},
                                           AlphaCase{"compositingManager", true, QColor(127, 0, 128)}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) { return std::string(info.param.name); });

TEST(Capture, ScaledToAGivenSize) {
    X11ScreenCapture capture;
    const DisplayListResult listed = capture.captureableDisplays();
    ASSERT_TRUE(listed.ok());
    const std::uint32_t id = listed.displays.first().id;
    x11test::HelperWindow other;
    // The left half of the screen red.
    ASSERT_TRUE(other.start({"--rect", "0,0,960,1080", "--bg", kOther.name()}));
    ASSERT_EQ(other.clientRect().left(), 0);
    // Strong shrinking (averaged boxes) and mild shrinking (filtered by the server).
    for (const QSize size : {QSize(512, 288), QSize(1280, 720), QSize(64, 36)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const CaptureResult small = capture.captureDisplay(id, size);
        ASSERT_TRUE(small.ok()) << small.detail.toStdString();
        EXPECT_EQ(small.image.size(), size);
        // Well inside the red half, and well inside the other half.
        EXPECT_TRUE(colourNear(small.image.pixel(size.width() / 4, size.height() / 2), kOther));
        EXPECT_FALSE(colourNear(small.image.pixel(size.width() * 3 / 4, size.height() / 2), kOther));
    }
    // A full-size capture afterwards is not affected by the scaling.
    const CaptureResult full = capture.captureDisplay(id);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.image.size(), QSize(1920, 1080));
    EXPECT_TRUE(colourNear(full.image.pixel(480, 540), kOther));
    EXPECT_FALSE(colourNear(full.image.pixel(1440, 540), kOther));
}

// The capture fills pictures it handed out before again, once nobody holds them: a picture
// still held keeps what it showed, whatever later captures show, also after the display
// changed size and with captures from two threads at once.
TEST(Capture, PicturesStillHeldKeepTheirPixelsWhileLaterCapturesReuseBuffers) {
    X11ScreenCapture capture;
    const DisplayListResult listed = capture.captureableDisplays();
    ASSERT_TRUE(listed.ok());
    const std::uint32_t id = listed.displays.first().id;
    x11test::HelperWindow other;
    ASSERT_TRUE(other.start({"--rect", "0,0,960,1080", "--bg", kOther.name()}));
    // Which half of a picture the red window fills.
    auto redOnLeft = [](const QImage& image) {
        return colourNear(image.pixel(image.width() / 4, image.height() / 2), kOther) &&
               !colourNear(image.pixel(image.width() * 3 / 4, image.height() / 2), kOther);
    };
    auto redOnRight = [](const QImage& image) {
        return colourNear(image.pixel(image.width() * 3 / 4, image.height() / 2), kOther) &&
               !colourNear(image.pixel(image.width() / 4, image.height() / 2), kOther);
    };
    auto showsRed = [&](bool left) {
        return x11test::waitUntil([&] {
            const CaptureResult r = capture.captureDisplay(id);
            return r.ok() && (left ? redOnLeft(r.image) : redOnRight(r.image));
        });
    };
    ASSERT_TRUE(showsRed(true));

    // Six pictures held at once, the window moved between them: more than are kept.
    std::vector<std::pair<bool, QImage>> held;
    for (int i = 0; i < 6; ++i) {
        const bool left = i % 2 == 0;
        ASSERT_TRUE(other.command(QStringLiteral("move %1 0").arg(left ? 0 : 960)));
        ASSERT_TRUE(showsRed(left)) << i;
        const CaptureResult r = capture.captureDisplay(id);
        ASSERT_TRUE(r.ok());
        held.emplace_back(left, r.image);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(held[i].first ? redOnLeft(held[i].second) : redOnRight(held[i].second));
    }
    held.clear();
    EXPECT_LE(capture.keptBuffers(), 4u);
    // Let go of, a picture's buffer is filled again by the next capture.
    const uchar* bits = nullptr;
    {
        const CaptureResult a = capture.captureDisplay(id);
        ASSERT_TRUE(a.ok());
        bits = a.image.constBits();
    }
    // (A picture of the same size made meanwhile would take a freed buffer's place.)
    QImage meanwhile(1920, 1080, QImage::Format_RGB32);
    meanwhile.fill(Qt::black);
    {
        const CaptureResult b = capture.captureDisplay(id);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(b.image.constBits(), bits);
        EXPECT_TRUE(redOnRight(b.image));
    }

    // Two threads at once, full size and shrunk (which reads the full size first).
    std::atomic<int> wrong{0};
    auto captures = [&](QSize size) {
        for (int i = 0; i < 10; ++i) {
            const CaptureResult r = capture.captureDisplay(id, size);
            if (!r.ok() || !redOnRight(r.image) || (size.isValid() && r.image.size() != size)) ++wrong;
        }
    };
    std::thread full(captures, QSize()), shrunk(captures, QSize(512, 288));
    full.join();
    shrunk.join();
    EXPECT_EQ(wrong.load(), 0);

    // The display shrinks to the left half (its own monitor), then grows back.
    ASSERT_TRUE(other.command(QStringLiteral("move 0 0")));
    ASSERT_TRUE(showsRed(true));
    const CaptureResult before = capture.captureDisplay(id);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "half", "960/254x1080/286+0+0", "screen"}), 0);
    std::optional<std::uint32_t> halfId;
    ASSERT_TRUE(x11test::waitUntil([&] {
        for (const DisplayInfo& d : capture.captureableDisplays().displays)
            if (d.frame.width() == 960) halfId = d.id;
        return halfId.has_value();
    }));
    const CaptureResult half = capture.captureDisplay(*halfId);
    QProcess::execute(QStringLiteral("xrandr"), {"--delmonitor", "half"});
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.image.size(), QSize(960, 1080));
    EXPECT_TRUE(colourNear(half.image.pixel(480, 540), kOther));
    EXPECT_TRUE(redOnLeft(before.image));
    std::optional<std::uint32_t> wholeId;
    ASSERT_TRUE(x11test::waitUntil([&] {
        for (const DisplayInfo& d : capture.captureableDisplays().displays)
            if (d.frame.width() == 1920) wholeId = d.id;
        return wholeId.has_value();
    }));
    const CaptureResult whole = capture.captureDisplay(*wholeId);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.image.size(), QSize(1920, 1080));
    EXPECT_TRUE(redOnLeft(whole.image));
    EXPECT_EQ(half.image.size(), QSize(960, 1080));
    EXPECT_TRUE(colourNear(half.image.pixel(480, 540), kOther));
}

TEST(Capture, FailsClearly) {
    X11ScreenCapture capture;
    EXPECT_EQ(capture.captureDisplay(0xdeadbeef).error, ScreenCaptureError::displayNotFound);
    const CaptureResult outside = capture.captureRect(Rect(5000, 5000, 10, 10));
    EXPECT_EQ(outside.error, ScreenCaptureError::captureFailed);
    EXPECT_TRUE(outside.image.isNull());
}

TEST(Capture, RefusesWhereCaptureIsImpossible) {
    struct Case {
        const char* variable;
        const char* value;
        const char* why;  // in the detail
    };
    const Case cases[] = {
        {"XDG_SESSION_TYPE", "wayland", "Wayland session"},
        {"WAYLAND_DISPLAY", "wayland-0", "Wayland session"},
        {"DISPLAY", ":987", "no X display"},  // no server there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const QByteArray saved = qgetenv(c.variable);
        const bool wasSet = qEnvironmentVariableIsSet(c.variable);
        qputenv(c.variable, c.value);
        X11ScreenCapture capture;
        if (wasSet) qputenv(c.variable, saved);
        else qunsetenv(c.variable);
        EXPECT_EQ(capture.canCapture(), ScreenCaptureError::permissionDenied);
        const CaptureResult shot = capture.captureDisplay(1);
        EXPECT_EQ(shot.error, ScreenCaptureError::permissionDenied);
        EXPECT_TRUE(shot.detail.contains(QLatin1String(c.why))) << shot.detail.toStdString();
        EXPECT_EQ(capture.captureRect(Rect(0, 0, 10, 10)).error, ScreenCaptureError::permissionDenied);
        EXPECT_EQ(capture.captureableDisplays().error, ScreenCaptureError::permissionDenied);
    }
}

}  // namespace

// While nothing on screen changes, a capture gives the picture it gave before without composing
// it again; as soon as a real program draws (xterm printing a line), the next capture shows it,
// without a compositing manager, under xcompmgr (which paints onto the root) and under picom
// (which paints onto its overlay window: the windows' drawing never reaches the root).
TEST(Capture, AStillScreenIsGivenAgainAndADrawingProgramIsSeenAtOnce) {
    const std::vector<QStringList> compositors{
        {}, {"xcompmgr"}, {"picom", "--config", "/dev/null", "--backend", "xrender"}};
    for (const QStringList& command : compositors) {
        SCOPED_TRACE(command.isEmpty() ? "no compositing manager" : command.first().toStdString());
        x11test::Compositor compositor;
        if (!command.isEmpty()) {
            ASSERT_TRUE(compositor.start(command));
        }
        X11ScreenCapture capture;
        const DisplayListResult listed = capture.captureableDisplays();
        ASSERT_TRUE(listed.ok());
        const std::uint32_t id = listed.displays.first().id;
        // A real terminal that prints each line written into a pipe.
        const QString fifo = QDir::temp().filePath(QStringLiteral("qv-capture-%1.fifo").arg(::getpid()));
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"), {"-geometry", "60x10+100+100", "-fa", "DejaVu Sans Mono", "-fs", "14", "-e",
                                              "sh", "-c", QStringLiteral("echo ready; exec cat %1 <> %1").arg(fifo)});
        ASSERT_TRUE(xterm.waitForStarted());
        const QRect terminal(100, 100, 400, 150);
        // Shown and still: the same picture again, marked so.
        ASSERT_TRUE(x11test::waitUntil([&] {
            const CaptureResult a = capture.captureDisplay(id);
            const CaptureResult b = capture.captureDisplay(id);
            return a.ok() && b.ok() && !a.windows.isEmpty() && b.unchanged && b.image == a.image;
        }));
        const QImage before = capture.captureDisplay(id).image;
        {
            QFile pipe(fifo);
            ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
            pipe.write("a new line printed by the terminal\n");
        }
        // Once the screen as shown has the new line, the capture has it too: never the picture of
        // before, marked unchanged. Captures keep coming meanwhile, as the live guard's looks do.
        ASSERT_TRUE(x11test::waitUntil([&] {
            capture.captureDisplay(id);
            const CaptureResult shown = capture.captureRect(Rect(terminal.x(), 1080 - terminal.bottom() - 1,
                                                                  terminal.width(), terminal.height()));
            return shown.ok() && shown.image != before.copy(terminal);
        }));
        const CaptureResult after = capture.captureDisplay(id);
        ASSERT_TRUE(after.ok());
        EXPECT_NE(after.image.copy(terminal), before.copy(terminal)) << "the line printed is not in the capture";
        xterm.kill();
        xterm.waitForFinished();
        QFile::remove(fifo);
    }
}
