// bench-links: Quillvane Platform
// The settings window with a large settings file (200 notes of 4 KB, 50 user profiles): opening
// a pane, one slider step, one keystroke in a note title, and redrawing the Profiles pane with
// 300 installed desktop entries. Prints figures; never fails on time.

#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/FeatureSettingsViews.h"
#include "Quillvane/ProfilesSettingsView.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/ChatAppCatalog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

struct Rig {
    QTemporaryDir dir;
    platform::FakePlatform fake{dir.path()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    platform::FakeAccessibility accessibility;
    std::unique_ptr<ShieldCoordinator> coordinator;
    std::unique_ptr<WindowRouter> router;

    Rig() {
        // 300 installed applications, the catalogue's among them.
        const QString apps = dir.path() + QStringLiteral("/data/applications/");
        QDir().mkpath(apps);
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.path() + QStringLiteral("/none")).toUtf8());
        for (int i = 0; i < 300; ++i) {
            QFile f(apps + QStringLiteral("org.example.App%1.desktop").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=app%1\n").arg(i).toUtf8());
        }
        AppSettings s;
        for (int i = 0; i < 50; ++i) {
            ShieldProfile p = BuiltInProfiles::defaultProfile(BuiltInProfile::devScreencast);
            p.id = newUuid();
            p.builtIn.reset();
            p.name = QStringLiteral("Profile %1").arg(i);
            for (int j = 0; j < 6; ++j) p.hiddenAppBundleIDs.append(QStringLiteral("org.example.App%1").arg(i * 6 + j));
            s.profiles.push_back(p);
        }
        s.notes.clear();
        QString body;
        while (body.size() < 4096) body += QStringLiteral("- [ ] Talking point with some **bold** text\n");
        body.truncate(4096);
        for (int i = 0; i < 200; ++i) s.notes.push_back(GhostNoteDocument{newUuid(), QStringLiteral("Note %1").arg(i), body, now()});
        s.activeNoteID = s.notes.front().id;
        s.activeProfileID = s.profiles.back().id;
        SettingsStore(dir.path()).save(s);

        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(dir.path() + QStringLiteral("/shortcuts"));
        d.keyTap = &keyTap;
        d.accessibility = &accessibility;
        d.settingsDirectory = dir.path();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
        router = std::make_unique<WindowRouter>(*coordinator);
        installSettingsWindows(*router);
        router->showSettings();
    }
    SettingsView* view() { return router->settingsWindow()->findChild<SettingsView*>(); }
};

std::unique_ptr<Rig> theRig;  // made on first use, gone before the application object

Rig& rig() {
    if (!theRig) theRig = std::make_unique<Rig>();
    return *theRig;
}

void BM_OpenPane(benchmark::State& state) {
    Rig& r = rig();
    const auto tab = static_cast<SettingsTab>(state.range(0));
    for (auto _ : state) {
        r.router->showSettings(tab == SettingsTab::general ? SettingsTab::about : SettingsTab::general);
        r.router->showSettings(tab);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(r.view()->pane());
    }
    state.SetLabel(SettingsTabs::rawValue(tab).toStdString() + " (and one other pane)");
}
BENCHMARK(BM_OpenPane)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_SliderStep(benchmark::State& state) {
    Rig& r = rig();
    r.router->showSettings(SettingsTab::presenter);
    auto* pane = qobject_cast<PresenterSettingsView*>(r.view()->pane());
    int v = 0;
    for (auto _ : state) {
        v = (v + 1) % 200;
        pane->sizeSlider()->setValue(1000 + v);
    }
    state.SetLabel("spotlight size, one step");
}
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMicrosecond);

void BM_TitleKeystroke(benchmark::State& state) {
    Rig& r = rig();
    r.router->showSettings(SettingsTab::notes);
    auto* pane = qobject_cast<NotesSettingsView*>(r.view()->pane());
    QLineEdit* title = pane->noteRows()[100].title;
    int n = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Note %1").arg(n++ % 1000);
        title->setText(text);
        emit title->textEdited(text);
    }
    state.SetLabel("note 100 of 200");
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ProfilesRedraw(benchmark::State& state) {
    Rig& r = rig();
    r.router->showSettings(SettingsTab::profiles);
    auto* pane = qobject_cast<ProfilesSettingsView*>(r.view()->pane());
    const auto& profiles = r.coordinator->settings().profiles;
    size_t i = 0;
    for (auto _ : state) {
        i = (i + 1) % profiles.size();
        pane->setEditingID(profiles[i].id);  // another profile: rows rebuilt
        r.view()->repaint();
    }
    state.SetLabel("300 desktop entries, 50 profiles");
}
BENCHMARK(BM_ProfilesRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRig.reset();
    return 0;
}
