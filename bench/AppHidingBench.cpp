// bench-links: StageCurtainEngine Platform
// bench-x11
// Hiding among 100 windows: ten stand-in applications of ten windows each (one of them Telegram),
// and AppVelkManager::hide() of three catalogue applications with the real X11 platform, until
// every request has reached the X server. The restore between runs is not timed. Target: 20 ms.
// Run under tests/x11/with-xvfb.sh (CTest does).
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/X11/X11Applications.h"
#include "Platform/X11/X11EventSource.h"
#include "StageCurtainEngine/AppVelkManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv;

namespace {

platform::x11::EventSource* g_source = nullptr;
std::shared_ptr<platform::X11Applications> g_apps;
std::unique_ptr<AppVelkManager> g_manager;

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void BM_HideAmong100Windows(benchmark::State& state) {
    if (!g_manager) {
        state.SkipWithError("no X display or helpers");
        return;
    }
    const QStringList ids = {"ru.keepcoder.Telegram", "com.apple.mail", "com.tinyspeck.slackmacgap"};
    for (auto _ : state) {
        g_manager->hide(ids);
        g_source->sync();
        state.PauseTiming();
        if (g_manager->hiddenByUs().isEmpty()) {
            state.SkipWithError("nothing was hidden");
            break;
        }
        // Back to the start once the window manager has done it: everything shown again.
        auto telegramMinimised = [](bool minimised) {
            return [minimised] {
                for (const auto& w : g_apps->clientWindows())
                    if (w.wmClass == QLatin1String("TelegramDesktop") && w.minimised != minimised) return false;
                return true;
            };
        };
        waitFor(telegramMinimised(true));
        g_manager->restore();
        waitFor(telegramMinimised(false));
        state.ResumeTiming();
    }
}

// The parts: one read of the 100 managed windows with their properties and owners, and one
// write of the ledger to the disk.
void BM_ReadClientWindows(benchmark::State& state) {
    if (!g_apps) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(g_apps->clientWindows().size());
}

void BM_LedgerRecordAndRemove(benchmark::State& state) {
    QTemporaryDir tmp;
    platform::FakeEnvironment env(tmp.path(), {});
    AppHideLedger ledger(env, std::nullopt, AppHideLedger::kDefaultsKey);
    for (auto _ : state) {
        ledger.record({"ru.keepcoder.Telegram", "com.apple.mail"});
        ledger.remove({"ru.keepcoder.Telegram", "com.apple.mail"});
    }
}

BENCHMARK(BM_ReadClientWindows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LedgerRecordAndRemove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HideAmong100Windows)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
    std::vector<std::unique_ptr<QProcess>> helpers;
    g_source = platform::x11::EventSource::shared();
    if (g_source) {
        g_apps = std::make_shared<platform::X11Applications>(*g_source);
        for (int i = 0; i < 10; ++i) {
            auto p = std::make_unique<QProcess>();
            const QString cls = i == 0 ? QStringLiteral("telegram-desktop,TelegramDesktop")
                                       : QStringLiteral("app%1,App%1").arg(i);
            p->start(QStringLiteral(QV_CHAT_APP), {"--class", cls, "--windows", "10"});
            helpers.push_back(std::move(p));
        }
        const bool ready = waitFor([&] { return g_apps->clientWindows().size() >= 100; }, 30000);
        if (ready) {
            static platform::FakeEnvironment env(tmp.path() + "/config", {});
            g_manager = std::make_unique<AppVelkManager>(AppHideLedger(env, std::nullopt, AppHideLedger::kDefaultsKey),
                                                         g_apps, platform::makeQtTimers());
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_manager.reset();
    g_apps.reset();
    for (auto& p : helpers) {
        p->kill();
        p->waitForFinished(3000);
    }
    return 0;
}
