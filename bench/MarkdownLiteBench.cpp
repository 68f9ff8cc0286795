// bench-links: GhostNotesEngine
// Markdown-lite runs on every redraw of the notes panel and on every edit: parse and toggle a
// long note (400 lines of mixed blocks, some Chinese and emoji) and print the time per call.
#include "GhostNotesEngine/MarkdownLite.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

QString longNote() {
    const QStringList lines = {
        QStringLiteral("# Talk outline"), QStringLiteral("- [ ] Open with the demo \U0001F680"),
        QStringLiteral("  - point with **bold** text and `code`"), QStringLiteral("12. Numbered step"),
        QStringLiteral("\u4E2D\u6587\u6BB5\u843D\uFF0C\u6F14\u793A\u7528"), QStringLiteral(""),
        QStringLiteral("[x] Done item"), QStringLiteral("A plain paragraph of speaker notes, a little longer than the rest."),
    };
    QString body;
    for (int i = 0; i < 400; ++i) {
        if (i) body += u'\n';
        body += lines[i % lines.size()];
    }
    return body;
}

void BM_Parse(benchmark::State& state) {
    const QString body = longNote();
    for (auto _ : state) benchmark::DoNotOptimize(qv::MarkdownLite::parse(body));
    state.counters["lines"] = 400;
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_Toggle(benchmark::State& state) {
    const QString body = longNote();
    for (auto _ : state) benchmark::DoNotOptimize(qv::MarkdownLite::toggleCheckbox(body, 393));
}
BENCHMARK(BM_Toggle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
