// bench-links: QuillvaneModels
// Load and save time of a large settings file: 200 notes of 4 KB each and 50 user profiles
// (about 1 MB of JSON), and the load of a 300 MB (sparse) file, which is refused by its size
// without being read. Prints figures; never fails on time.

#include "QuillvaneModels/SettingsStore.h"

#include <QFile>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

qv::AppSettings largeSettings() {
    qv::AppSettings s;
    for (int i = 0; i < 50; ++i) {
        qv::ShieldProfile p = qv::BuiltInProfiles::defaultProfile(qv::BuiltInProfile::devScreencast);
        p.id = qv::newUuid();
        p.builtIn.reset();
        p.name = QStringLiteral("Profile %1").arg(i);
        p.curtainStyle = qv::CurtainStyle::solidColor(QStringLiteral("#20304%1").arg(i % 10));
        s.profiles.push_back(p);
    }
    s.notes.clear();
    const QString line = QStringLiteral("- [ ] Talking point with some **bold** text and a number 12345\n");
    QString body;
    while (body.size() < 4096) body += line;
    body.truncate(4096);
    for (int i = 0; i < 200; ++i)
        s.notes.push_back(qv::GhostNoteDocument{qv::newUuid(), QStringLiteral("Note %1").arg(i), body, qv::now()});
    s.activeNoteID = s.notes.front().id;
    return s;
}

void BM_SettingsSave(benchmark::State& state) {
    QTemporaryDir dir;
    const qv::SettingsStore store(dir.path());
    const qv::AppSettings settings = largeSettings();
    for (auto _ : state) store.save(settings);
    state.counters["fileBytes"] = static_cast<double>(QFileInfo(store.fileURL()).size());
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

void BM_SettingsLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const qv::SettingsStore store(dir.path());
    store.save(largeSettings());
    std::size_t notes = 0;
    for (auto _ : state) {
        const qv::AppSettings loaded = store.load();
        notes = loaded.notes.size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["fileBytes"] = static_cast<double>(QFileInfo(store.fileURL()).size());
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);

void BM_SettingsLoadOversized(benchmark::State& state) {
    QTemporaryDir dir;
    const qv::SettingsStore store(dir.path());
    QFile file(store.fileURL());
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(300) * 1024 * 1024)) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    file.close();
    QLoggingCategory::setFilterRules(QStringLiteral("app.quillvane.Quillvane.settings=false"));
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
    state.counters["fileBytes"] = static_cast<double>(QFileInfo(store.fileURL()).size());
}
BENCHMARK(BM_SettingsLoadOversized)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
