// bench-links: PrivacyMaskEngine
// Detector time on hostile lines of 100,000 characters (long token runs, base64 and JWT-like
// blobs, "@" and "." repeated, thousands of addresses, a two-letter keyword thousands of times),
// with the default settings and with every category and ten keywords. Each line ends with a
// planted address. Prints the time per line and the searches cut short by the time limit
// (targets: at most 50 ms per line with the defaults, 100 ms with everything on); never fails on
// time.

#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace qv;

namespace {

constexpr int kLength = 100000;

QString repeated(QStringView piece, int length) {
    QString s;
    s.reserve(length + piece.size());
    while (s.size() < length) s += piece;
    s.truncate(length);
    return s;
}

struct Kind {
    const char* name;
    QString line;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = [] {
        QString base64;
        const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        for (int i = 0; i < kLength; ++i) base64 += alphabet[(i * 7919 + i / 13) % alphabet.size()];
        const QString planted = QStringLiteral(" reach me at jane.doe@example.org");
        std::vector<Kind> k = {
            {"token run", repeated(u"aZ9._%+-", kLength)},
            {"base64 blob", base64},
            {"JWT-like", repeated(u"eyJ", kLength)},
            {"JWT segments", repeated(u"eyJhbGciOiJI.", kLength)},
            {"at signs", repeated(u"@", kLength)},
            {"full stops", repeated(u".", kLength)},
            {"a@", repeated(u"a@", kLength)},
            {"a@b.", repeated(u"a@b.", kLength)},
            {"a@b.c", repeated(u"a@b.c", kLength)},
            {"addresses", repeated(u"ops7@acme.io ", kLength)},
            {"keyword ab", repeated(u"ab", kLength)},
            {"digits", repeated(u"0123456789", kLength)},
            {"digit groups", repeated(u"4111 ", kLength)},
            {"Bearer", repeated(u"Bearer ", kLength)},
            {"assignments", repeated(u"token=", kLength)},
            {"code cues", repeated(u"code is 1234 ", kLength)},
            {"dotted digits", repeated(u"1.1.", kLength)},
        };
        for (Kind& kind : k) kind.line += planted;
        return k;
    }();
    return all;
}

SensitiveDetector everything() {
    SensitiveDetectionConfig c;
    c.enabledCategories = SensitiveCategorySet(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
    c.customKeywords = {"ab", "Falcon", "Orion", "Acme Corp", "机密", "Nimbus", "token", "café", "Atlas", "ops"};
    return SensitiveDetector(c);
}

void HostileLine(benchmark::State& state, const SensitiveDetector& detector) {
    const Kind& kind = kinds()[std::size_t(state.range(0))];
    state.SetLabel(kind.name);
    DetectionReport report;
    std::size_t matches = 0;
    for (auto _ : state) {
        auto found = detector.detect(kind.line, &report);
        matches = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(matches);
    state.counters["cutShort/line"] = double(report.searchesCutShort) / double(state.iterations());
}

void HostileLineDefaults(benchmark::State& state) {
    static const SensitiveDetector detector{SensitiveDetectionConfig{}};
    HostileLine(state, detector);
}
void HostileLineEverything(benchmark::State& state) {
    static const SensitiveDetector detector = everything();
    HostileLine(state, detector);
}

void kindArguments(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < kinds().size(); ++i) b->Arg(int(i));
}
BENCHMARK(HostileLineDefaults)->Apply(kindArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(HostileLineEverything)->Apply(kindArguments)->Unit(benchmark::kMillisecond);

// Every kind once per iteration; the counter is the slowest line seen, the label its kind.
void WorstHostileLine(benchmark::State& state, const SensitiveDetector& detector) {
    double worst = 0;
    const char* worstKind = "";
    int cutShort = 0;
    for (auto _ : state) {
        for (const Kind& kind : kinds()) {
            DetectionReport report;
            const auto start = std::chrono::steady_clock::now();
            auto found = detector.detect(kind.line, &report);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(found);
            cutShort += report.searchesCutShort;
            if (ms > worst) {
                worst = ms;
                worstKind = kind.name;
            }
        }
    }
    state.SetLabel(worstKind);
    state.counters["worst ms/line"] = worst;
    state.counters["cutShort"] = cutShort;
}
void WorstHostileLineDefaults(benchmark::State& state) {
    static const SensitiveDetector detector{SensitiveDetectionConfig{}};
    WorstHostileLine(state, detector);
}
void WorstHostileLineEverything(benchmark::State& state) {
    static const SensitiveDetector detector = everything();
    WorstHostileLine(state, detector);
}
BENCHMARK(WorstHostileLineDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(WorstHostileLineEverything)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
