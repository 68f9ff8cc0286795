// bench-links: GhostNotesEngine Platform Qt6::Test Qt6::Widgets
// The notes panel's two costs a presenter feels: drawing a long note from scratch (parse of the
// whole body, inline Markdown, text layout and painting of the rows on show, at 1x) and one
// keystroke while editing (the editor, the controller's title and time, the view's refresh and
// repaint). Also printed: laying out every row of the note (the first scroll through it) and the
// inline Markdown of every row alone; and a note that is one endless line, shown and edited.
// Targets: a 400-line note under 16 ms (one frame), a keystroke under 2 ms. Printed, never
// asserted.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "GhostNotesEngine/InlineMarkdown.h"
#include "GhostNotesEngine/MarkdownLite.h"
#include "GhostNotesEngine/NoteBlocksView.h"
#include "Platform/Fake/FakePlatform.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

QString longNote() {
    const QStringList lines = {
        QStringLiteral("# Talk outline"),
        QStringLiteral("- [ ] Open with the demo \U0001F680 and the **new** dashboard"),
        QStringLiteral("  - point with **bold** text and `code`"),
        QStringLiteral("12. Numbered step with a [link](https://example.org)"),
        QStringLiteral("\u4E2D\u6587\u6BB5\u843D\uFF0C\u6F14\u793A\u7528"),
        QStringLiteral(""),
        QStringLiteral("[x] Done item"),
        QStringLiteral("A plain paragraph of speaker notes, a little longer than the rest, so that it wraps."),
    };
    QString body;
    for (int i = 0; i < 400; ++i) {
        if (i) body += u'\n';
        body += lines[i % lines.size()];
    }
    return body;
}

void BM_RenderLongNoteFromScratch(benchmark::State& state) {
    qv::NoteBlocksView view;
    view.resize(420, 300);
    view.setBody(longNote());
    QImage target(420, 300, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.layoutNow();  // parse the whole body; inline Markdown and layout of the rows on show
        target.fill(Qt::transparent);
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["lines"] = 400;
}
BENCHMARK(BM_RenderLongNoteFromScratch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Every row of the note laid out (what the first scroll through a long note costs once).
void BM_LayoutWholeLongNote(benchmark::State& state) {
    qv::NoteBlocksView view;
    view.resize(420, 300);
    view.setBody(longNote());
    for (auto _ : state) {
        view.layoutNow();
        benchmark::DoNotOptimize(view.rows().size());
    }
}
BENCHMARK(BM_LayoutWholeLongNote)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The inline Markdown part of the above alone: every block's text through the reader.
void BM_InlineMarkdownOfLongNote(benchmark::State& state) {
    const std::vector<qv::NoteBlock> blocks = qv::MarkdownLite::parse(longNote());
    for (auto _ : state) {
        for (const qv::NoteBlock& b : blocks) benchmark::DoNotOptimize(qv::InlineMarkdown::parse(b.text));
    }
}
BENCHMARK(BM_InlineMarkdownOfLongNote)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWhileEditing(benchmark::State& state) {
    qv::platform::FakePlatform platform;
    qv::GhostNotesAppearance look;
    look.height = 400;
    qv::GhostNotesController controller(
        qv::GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Talk"), longNote(), qv::Date{}}, look,
        platform.services());
    controller.show();
    controller.setEditing(true);
    QPlainTextEdit* editor = controller.panel()->view()->editor();
    QTextCursor c = editor->textCursor();
    c.setPosition(200);
    editor->setTextCursor(c);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(editor, Qt::Key_A);
        QCoreApplication::processEvents();  // the repaint it causes
    }
}
BENCHMARK(BM_KeystrokeWhileEditing)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A note that is one line of N characters without a space (a pasted key, a log line): the
// panel shown and painted from scratch, then editing started on it. Before the rows were laid
// out piece by piece, and before the editor broke such a line anywhere, breaking it at word
// boundaries cost the square of its length (a million characters: minutes).
QString oneLine(int length) {
    QString line;
    line.reserve(length);
    for (int i = 0; i < length; ++i) line += QChar(u'a' + i % 26);
    return line;
}

void BM_ShowOneLineNote(benchmark::State& state) {
    const QString body = oneLine(int(state.range(0)));
    for (auto _ : state) {
        qv::platform::FakePlatform platform;
        qv::GhostNotesAppearance look;
        look.height = 300;
        qv::GhostNotesController controller(qv::GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Key"), body, qv::Date{}},
                                            look, platform.services());
        controller.show();
        benchmark::DoNotOptimize(controller.panel()->view()->grab().size());
    }
}
BENCHMARK(BM_ShowOneLineNote)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EditOneLineNote(benchmark::State& state) {
    const QString body = oneLine(int(state.range(0)));
    qv::platform::FakePlatform platform;
    qv::GhostNotesAppearance look;
    look.height = 300;
    qv::GhostNotesController controller(qv::GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Key"), body, qv::Date{}},
                                        look, platform.services());
    controller.show();
    for (auto _ : state) {
        controller.setEditing(true);
        benchmark::DoNotOptimize(controller.panel()->view()->grab().size());
        state.PauseTiming();
        controller.setEditing(false);
        qv::GhostNoteDocument doc = controller.document();
        doc.markdownBody = body + QStringLiteral("x");  // the editor takes it afresh next time
        controller.setDocument(doc);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditOneLineNote)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
