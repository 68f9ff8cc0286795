// The on-screen window list and the active application on a real X server (Xvfb + openbox),
// with text windows of another process standing in for other applications.
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11WindowOwner.h"
#include "Platform/X11/X11Windows.h"
#include "X11TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::platform;

namespace {

class WindowsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = makeX11Platform();
        ASSERT_TRUE(p.has_value());
        platform = *p;
        ASSERT_TRUE(probe.ok());
    }

    std::optional<OnScreenWindow> find(std::uint32_t number) const {
        for (const OnScreenWindow& w : platform.windows->onScreenWindows())
            if (w.number == number) return w;
        return std::nullopt;
    }
    // Positions of the windows in the list, front first (-1: absent).
    int positionOf(std::uint32_t number) const {
        const QList<OnScreenWindow> list = platform.windows->onScreenWindows();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].number == number) return i;
        return -1;
    }

    PlatformServices platform;
    x11test::Probe probe;
};

TEST_F(WindowsX11, FrontToBackWithFrameBoundsOwnerAndLayer) {
    x11test::HelperWindow back, front;
    ASSERT_TRUE(back.start({"--rect", "100,120,400,300", "--title", "back"}));
    ASSERT_TRUE(front.start({"--rect", "300,260,500,200", "--title", "front"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return positionOf(front.windowId()) >= 0 && positionOf(back.windowId()) >= 0; }));
    EXPECT_LT(positionOf(front.windowId()), positionOf(back.windowId()));

    const OnScreenWindow w = *find(front.windowId());
    EXPECT_EQ(w.ownerPID, ProcessId(front.pid()));
    EXPECT_EQ(w.ownerName.toLower(), QStringLiteral("qv_text_window"));
    EXPECT_EQ(w.layer, WindowLayer::normal);
    EXPECT_EQ(w.alpha, 1.0);
    EXPECT_FALSE(w.isOwn);
    // The bounds are the window manager's frame around the client (title bar included), in
    // top-left points; on one 1920 × 1080 display at scale 1 that is the frame's root rectangle.
    const QRect frame = probe.geometry(probe.topLevelOf(front.windowId()));
    ASSERT_NE(probe.topLevelOf(front.windowId()), front.windowId()) << "openbox frames its clients";
    EXPECT_EQ(w.bounds, Rect(frame.x(), frame.y(), frame.width(), frame.height()));
    EXPECT_TRUE(w.bounds.contains(Rect(front.clientRect().x(), front.clientRect().y(), front.clientRect().width(),
                                       front.clientRect().height())));
    EXPECT_LT(w.bounds.minY(), front.clientRect().y());  // the title bar

    // Raising the back window brings it to the front of the list.
    ASSERT_TRUE(back.command("raise"));
    ASSERT_TRUE(x11test::waitUntil([&] { return positionOf(back.windowId()) < positionOf(front.windowId()); }));

    // A move shows in the bounds.
    ASSERT_TRUE(back.command("move 600 500"));
    ASSERT_TRUE(x11test::waitUntil([&] {
        const auto moved = find(back.windowId());
        return moved && moved->bounds.minX() < 600 && moved->bounds.maxX() > 1000 && moved->bounds.maxY() > 800;
    }));
}

TEST_F(WindowsX11, BoundsAreMeasuredFromThePrimaryDisplaysTopLeft) {
    x11test::HelperWindow w;
    ASSERT_TRUE(w.start({"--rect", "100,200,400,300", "--frameless"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return find(w.windowId()).has_value(); }));
    EXPECT_EQ(find(w.windowId())->bounds, Rect(100, 200, 400, 300));
    // The primary display becomes the right half: the window now lies left of it.
    ASSERT_TRUE(x11test::addMonitor("left", QRect(0, 0, 960, 1080), "screen"));
    ASSERT_TRUE(x11test::addMonitor("*right", QRect(960, 0, 960, 1080)));
    ASSERT_TRUE(x11test::waitUntil([&] { return platform.screens->displays().size() == 2; }));
    EXPECT_EQ(find(w.windowId())->bounds, Rect(100 - 960, 200, 400, 300));
    ASSERT_TRUE(x11test::removeMonitor("right"));
    ASSERT_TRUE(x11test::waitUntil([&] { return platform.screens->displays().size() == 1; }));
    EXPECT_EQ(find(w.windowId())->bounds, Rect(100, 200, 400, 300));
}

TEST_F(WindowsX11, HiddenOtherWorkspaceDesktopAndUnmanagedWindowsAreAbsent) {
    x11test::HelperWindow minimised, elsewhere, desktop, menu, plain;
    ASSERT_TRUE(desktop.start({"--rect", "0,0,1920,1080", "--desktop", "--title", "desktop"}));
    ASSERT_TRUE(minimised.start({"--rect", "100,100,300,200", "--title", "minimised"}));
    ASSERT_TRUE(elsewhere.start({"--rect", "500,100,300,200", "--title", "elsewhere"}));
    ASSERT_TRUE(menu.start({"--rect", "900,100,200,200", "--override-redirect"}));
    ASSERT_TRUE(plain.start({"--rect", "1200,100,300,200", "--title", "plain"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return positionOf(elsewhere.windowId()) >= 0; }));

    ASSERT_TRUE(minimised.command("minimise"));
    ASSERT_TRUE(x11test::xdotool({"set_desktop_for_window", QString::number(elsewhere.windowId()), "1"}));
    ASSERT_TRUE(x11test::waitUntil([&] {
        return positionOf(minimised.windowId()) < 0 && positionOf(elsewhere.windowId()) < 0;
    }));
    EXPECT_GE(positionOf(plain.windowId()), 0);
    EXPECT_LT(positionOf(desktop.windowId()), 0);  // desktop-type windows are never listed
    EXPECT_LT(positionOf(menu.windowId()), 0);     // not managed: not a client of the window manager
    // A window back on the current workspace is listed again.
    ASSERT_TRUE(x11test::xdotool({"set_desktop_for_window", QString::number(elsewhere.windowId()), "0"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return positionOf(elsewhere.windowId()) >= 0; }));
}

TEST_F(WindowsX11, OpacityCountsOnlyWhileACompositingManagerRuns) {
    x11test::HelperWindow faded, argb, opaque;
    ASSERT_TRUE(faded.start({"--rect", "100,100,300,200", "--title", "faded"}));
    ASSERT_TRUE(argb.start({"--rect", "500,100,300,200", "--alpha", "128", "--title", "argb"}));
    ASSERT_TRUE(opaque.start({"--rect", "900,100,300,200", "--title", "opaque"}));
    probe.setCardinal(faded.windowId(), "_NET_WM_WINDOW_OPACITY", 0xC0000000u);  // 75 %
    auto alphaOf = [&](std::uint32_t n) { return find(n).value_or(OnScreenWindow{}).alpha; };

    struct Expect {
        double faded, argb, opaque;
    };
    const Expect withoutCompositor{1, 1, 1};
    const Expect withCompositor{0.75, 0.5, 1};
    auto check = [&](const Expect& e) {
        EXPECT_NEAR(alphaOf(faded.windowId()), e.faded, 0.001);
        EXPECT_EQ(alphaOf(argb.windowId()), e.argb);
        EXPECT_EQ(alphaOf(opaque.windowId()), e.opaque);
    };
    {
        SCOPED_TRACE("no compositing manager");
        check(withoutCompositor);
    }
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    {
        SCOPED_TRACE("xcompmgr running");
        check(withCompositor);
        // A window that publishes which part of it is opaque is not guessed at.
        probe.setCardinal(argb.windowId(), "_NET_WM_OPAQUE_REGION", 0);
        EXPECT_EQ(alphaOf(argb.windowId()), 1.0);
    }
    compositor.stop();
    ASSERT_TRUE(x11test::waitUntil([] { return !x11test::compositorRunning(); }));
    probe.deleteProperty(argb.windowId(), "_NET_WM_OPAQUE_REGION");
    SCOPED_TRACE("stopped again");
    check(withoutCompositor);
}

TEST_F(WindowsX11, OwnWindowsAreRecognised) {
    QWidget own;  // an ordinary managed window of ours
    own.setGeometry(200, 200, 300, 200);
    own.show();
    const auto id = std::uint32_t(own.winId());
    ASSERT_TRUE(x11test::waitUntil([&] { return find(id).has_value(); }));
    const OnScreenWindow w = *find(id);
    EXPECT_TRUE(w.isOwn);
    EXPECT_EQ(w.ownerPID, platform.windows->ownProcess());
    EXPECT_EQ(w.ownerPID, ProcessId(::getpid()));
}

TEST_F(WindowsX11, ActivationReportsTheNewActiveProcessOnce) {
    x11test::HelperWindow a, b;
    ASSERT_TRUE(a.start({"--rect", "100,100,300,200", "--title", "a"}));
    ASSERT_TRUE(b.start({"--rect", "600,100,300,200", "--title", "b"}));
    QSignalSpy spy(platform.windows.get(), &Windows::activeProcessChanged);
    // The window manager activates each new window: let that settle first.
    ASSERT_TRUE(x11test::waitUntil([&] { return platform.windows->activeProcess() == ProcessId(b.pid()); }));
    for (x11test::HelperWindow* h : {&a, &b, &a}) {
        spy.clear();
        ASSERT_TRUE(h->command("raise"));
        ASSERT_TRUE(x11test::waitUntil([&] { return platform.windows->activeProcess() == ProcessId(h->pid()); }));
        ASSERT_TRUE(x11test::waitUntil([&] { return !spy.isEmpty(); }));
        EXPECT_EQ(spy.last().at(0).value<ProcessId>(), ProcessId(h->pid()));
        // One signal per change of process, however many property events came with it.
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST(WindowOwner, PidFromTheServerForOneWindowAndForMany) {
    x11test::HelperWindow a, b;
    ASSERT_TRUE(a.start({"--rect", "100,100,300,200"}));
    ASSERT_TRUE(b.start({"--rect", "600,100,300,200"}));
    x11::EventSource* source = x11::EventSource::shared();
    ASSERT_TRUE(source);
    EXPECT_EQ(x11::windowOwnerPid(source->xcb(), a.windowId()), std::optional<std::int32_t>(a.pid()));
    const auto all = x11::windowOwnerPids(source->xcb(), {a.windowId(), b.windowId()});
    EXPECT_EQ(all.value(a.windowId()), a.pid());
    EXPECT_EQ(all.value(b.windowId()), b.pid());
    // A window that does not exist has no owner.
    EXPECT_FALSE(x11::windowOwnerPid(source->xcb(), 0x7fffff0).has_value());
}

TEST(EventSource, AnXErrorIsLoggedAndReachesNoHandler) {
    x11::EventSource* source = x11::EventSource::shared();
    ASSERT_TRUE(source);
    int errors = 0, events = 0;
    const int handler = source->addHandler([&](const xcb_generic_event_t* e) {
        if (e->response_type == 0) ++errors;
        else ++events;
    });
    // A request about a window that does not exist, sent without waiting for its answer: its
    // error arrives among the events. A property change on the root arrives as an event.
    xcb_map_window(source->xcb(), 0x7fffff0);
    const std::uint32_t value = 1;
    xcb_change_property(source->xcb(), XCB_PROP_MODE_REPLACE, source->root(), source->atom("_QV_TEST_TICK"),
                        XCB_ATOM_CARDINAL, 32, 1, &value);
    source->sync();
    source->removeHandler(handler);
    EXPECT_EQ(errors, 0);
    EXPECT_GT(events, 0);
}

}  // namespace
