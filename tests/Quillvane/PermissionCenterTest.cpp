#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Fake/FakeScreens.h"
#include "Quillvane/PermissionCenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

struct Fixture {
    platform::FakeScreenCapture capture;
    platform::FakeScreens screens;
    bool accessibility = false;
    bool inputMonitoring = true;
    std::optional<Date> stored{Date{100}};
    int quits = 0;

    PermissionCenter center() {
        PermissionCenter::Sources s;
        s.capture = &capture;
        s.screens = &screens;
        s.accessibilityEnabled = [this](std::function<void(bool)> answer) { answer(accessibility); };
        s.enableAccessibility = [this](std::function<void(bool)> answer) { answer(accessibility = true); };
        s.inputMonitoringAvailable = [this] { return inputMonitoring; };
        s.loadConfirmationDate = [this] { return stored; };
        s.storeConfirmationDate = [this](std::optional<Date> d) { stored = d; };
        s.quit = [this] { ++quits; };
        return PermissionCenter(std::move(s));
    }
};

}  // namespace

TEST(PermissionCenter, SnapshotsAndRequestsTellTheTruth) {
    Fixture f;
    f.screens.setDisplays({platform::DisplayInfo{1, Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), 1, "A", true}});
    f.capture.setDisplays(f.screens.displays());
    PermissionCenter c = f.center();
    EXPECT_EQ(c.snapshot(), (PermissionSnapshot{true, false, true}));

    // Only Accessibility can be switched on from here; its answer is announced.
    int changes = 0;
    c.setOnChange([&] { ++changes; });
    c.request(PermissionKind::accessibility);
    EXPECT_TRUE(f.accessibility);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(c.snapshot().accessibility);
    f.inputMonitoring = false;
    c.request(PermissionKind::inputMonitoring);
    EXPECT_FALSE(c.snapshot().inputMonitoring);
    EXPECT_FALSE(PermissionCenter::canRequest(PermissionKind::screenRecording));

    f.capture.setError(ScreenCaptureError::permissionDenied);
    EXPECT_EQ(c.snapshot(), (PermissionSnapshot{false, true, false}));
}

TEST(PermissionCenter, ConfirmationStoresTheDateOrRemovesIt) {
    Fixture f;
    f.screens.setDisplays({platform::DisplayInfo{1, Rect(0, 0, 800, 600), Rect(0, 0, 800, 580), 2, "A", true}});
    f.capture.setDisplays(f.screens.displays());
    PermissionCenter c = f.center();
    auto clock = std::make_shared<ManualClock>(Date{5000});
    setClock(clock);

    std::optional<std::optional<Date>> got;
    c.confirmScreenCapture([&](std::optional<Date> d) { got = d; });
    EXPECT_FALSE(got);  // never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    EXPECT_EQ(*got, Date{5000});
    EXPECT_EQ(f.stored, Date{5000});
    EXPECT_EQ(f.capture.captureCount(), 1);

    got.reset();
    f.capture.setError(ScreenCaptureError::captureFailed);
    c.confirmScreenCapture([&](std::optional<Date> d) { got = d; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    EXPECT_EQ(*got, std::nullopt);
    EXPECT_EQ(f.stored, std::nullopt);
    setClock(nullptr);
}

TEST(PermissionCenter, RelaunchWaitsForThisProcessAndStartsThePathAsOneArgument) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    // The "application": a script in a folder with a blank and a quote in its name.
    QDir().mkpath(dir.filePath("My \"App\" dir"));
    const QString exe = dir.filePath("My \"App\" dir/run me");
    QFile script(exe);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess running;  // stands in for the process that is quitting
    running.start("sleep", {"30"});
    ASSERT_TRUE(running.waitForStarted());
    QProcess waiter;
    waiter.start("/bin/sh", PermissionCenter::relaunchArguments(running.processId(), exe));
    ASSERT_TRUE(waiter.waitForStarted());
    QTest::qWait(400);
    EXPECT_FALSE(QFile::exists(marker));  // still waiting
    running.kill();
    running.waitForFinished();
    ASSERT_TRUE(waiter.waitForFinished(5000));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(PermissionCenter, RelaunchQuitsEvenWhenNothingCanBeStarted) {
    // The program to start again does not exist. (Without an executable the waiter would run
    // this test program again once it ends, and that run would do the same, for ever.)
    QTemporaryDir dir;
    Fixture f;
    PermissionCenter::Sources s;
    s.quit = [&f] { ++f.quits; };
    s.executable = dir.filePath("missing");
    PermissionCenter c(std::move(s));
    c.relaunch();
    EXPECT_EQ(f.quits, 1);
}
