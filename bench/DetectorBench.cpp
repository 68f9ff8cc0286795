// bench-links: PrivacyMaskEngine
// Detector throughput on a screen's worth of recognised text (120 lines of prose, code and
// secrets; every category on; 20 keywords) and the per-pass cost of the change gate's
// fingerprint work. Prints figures; never fails on time.

#include "PrivacyMaskEngine/ChangeGate.h"
#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <QImage>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

QStringList screenLines() {
    const QStringList ordinary = {
        "The quarterly review covers revenue, hiring and the roadmap for the next two releases.",
        "    const auto result = scheduler.enqueue(task, options.priority, /*retry=*/3);",
        "Meeting notes: agreed to move the launch to Thursday after the security review.",
        "src/engine/render/pipeline.cpp:412: warning: unused variable 'frameIndex'",
        "下午三点在 3 号会议室讨论项目进度，请提前准备材料。",
        "$ git log --oneline --graph --decorate | head -n 20",
        "Click Save to keep your changes, or Cancel to discard them.",
        "Total: 1,284 items processed in 12.4 s (103.5 items/s)",
        "import { createServer } from 'node:http'; // listens on port 8080",
        "Please review the attached draft and send comments by Friday 5 pm.",
        "   12  drwxr-xr-x  4 alice staff   128 Dec 17 07:21 Documents",
        "The token is valid for 24 hours and the password policy requires 12 characters.",
    };
    const QStringList sensitive = {
        "OPENAI_API_KEY=sk-proj-Q2x7LmV9kR4tZ8wB1nC5hJ3pF6gD0sYa",
        "export GITHUB_TOKEN=ghp_aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF3hJ5",
        "aws_access_key_id = AKIAQ7X2M4N8P1R5T9VB",
        "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
        "Contact jane.doe+ops@acme-corp.io or call (415) 555-2671",
        "电话：+86 138 1234 5678，身份证号：11010519491231002X",
        "Card 4111 1111 1111 1111 exp 12/27",
        "Your verification code is 482913. It expires in 10 minutes.",
        "【招商银行】您的验证码是 582046，5分钟内有效。",
        "DB_PASSWORD=q7Rk2LmX9vB4nT8w",
        "Server at 192.168.10.254 responded in 14 ms",
        "Project Falcon budget approved by the Orion steering group",
    };
    QStringList lines;
    for (int i = 0; lines.size() < 120; ++i) {
        lines.append(ordinary[i % ordinary.size()]);
        lines.append(ordinary[(i * 7 + 3) % ordinary.size()]);
        lines.append(ordinary[(i * 5 + 1) % ordinary.size()]);
        lines.append(sensitive[i % sensitive.size()]);
    }
    lines = lines.mid(0, 120);
    return lines;
}

SensitiveDetector screenDetector() {
    SensitiveDetectionConfig config;
    config.enabledCategories = SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
    config.customKeywords = {"Project Falcon", "Orion", "Zephyr", "Acme Corp", "内部", "机密", "Nimbus", "Hydra",
                             "Bluebird", "Atlas", "Quasar", "Helix", "Kestrel", "Vortex", "Obsidian", "Cobalt",
                             "Saffron", "Tundra", "Lumen", "Aurora"};
    return SensitiveDetector(config);
}

void DetectScreenOfLines(benchmark::State& state) {
    const QStringList lines = screenLines();
    const SensitiveDetector detector = screenDetector();
    std::size_t found = 0;
    for (auto _ : state) {
        for (const QString& line : lines) {
            auto matches = detector.detect(line);
            found += matches.size();
            benchmark::DoNotOptimize(matches);
        }
    }
    state.counters["lines"] = double(lines.size());
    state.counters["matches/screen"] = double(found) / double(state.iterations());
    state.counters["lines/s"] = benchmark::Counter(double(lines.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DetectScreenOfLines)->Unit(benchmark::kMicrosecond);

void DetectScreenOfLinesWithIgnoreList(benchmark::State& state) {
    const QStringList lines = screenLines();
    SensitiveDetectionConfig config = screenDetector().config;
    config.ignoredFingerprints = {SensitiveDetector::fingerprint(u"ops@acme.io")};
    const SensitiveDetector detector(config);
    for (auto _ : state)
        for (const QString& line : lines) benchmark::DoNotOptimize(detector.detect(line));
}
BENCHMARK(DetectScreenOfLinesWithIgnoreList)->Unit(benchmark::kMicrosecond);

void MakeDetector(benchmark::State& state) {
    const SensitiveDetectionConfig config = screenDetector().config;
    for (auto _ : state) benchmark::DoNotOptimize(SensitiveDetector(config));
}
BENCHMARK(MakeDetector)->Unit(benchmark::kMicrosecond);

FrameFingerprint noisyFingerprint(unsigned seed) {
    std::vector<std::uint8_t> luma(FrameFingerprint::columns * FrameFingerprint::rows);
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t((i * 37 + seed * 11) % 251);
    return FrameFingerprint(std::move(luma));
}

void FingerprintDifferenceAndRegion(benchmark::State& state) {
    const FrameFingerprint a = noisyFingerprint(1), b = noisyFingerprint(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.difference(b));
        benchmark::DoNotOptimize(a.largestBlockChange(b));
        benchmark::DoNotOptimize(a.changedRegion(b, 0.06));
    }
}
BENCHMARK(FingerprintDifferenceAndRegion)->Unit(benchmark::kNanosecond);

void ChangeGateEvaluate(benchmark::State& state) {
    const FrameFingerprint a = noisyFingerprint(1), b = noisyFingerprint(2);
    ChangeGate gate(0.008, 0.18);
    gate.evaluate(a, Date{0});
    gate.markScanned(a);
    double t = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gate.evaluate(b, Date{t += 0.5}));
        benchmark::DoNotOptimize(gate.evaluate(a, Date{t += 0.5}));
    }
}
BENCHMARK(ChangeGateEvaluate)->Unit(benchmark::kNanosecond);

void FingerprintFromCapture(benchmark::State& state) {
    QImage capture(512, 288, QImage::Format_RGB32);
    for (int y = 0; y < capture.height(); ++y)
        for (int x = 0; x < capture.width(); ++x) capture.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, (x ^ y) & 255));
    for (auto _ : state) benchmark::DoNotOptimize(FrameFingerprint::fromImage(capture));
}
BENCHMARK(FingerprintFromCapture)->Unit(benchmark::kMicrosecond);

// A look's fingerprint: made from the full-size 1920 x 1080 capture.
void FingerprintFromFullCapture(benchmark::State& state) {
    QImage capture(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < capture.height(); ++y)
        for (int x = 0; x < capture.width(); ++x) capture.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, (x ^ y) & 255));
    for (auto _ : state) benchmark::DoNotOptimize(FrameFingerprint::fromImage(capture));
}
BENCHMARK(FingerprintFromFullCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
