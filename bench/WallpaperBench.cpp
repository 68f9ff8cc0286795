// bench-links: StageCurtainEngine
// Desktop pictures for the curtain: decoding a 24-megapixel JPEG and an SVG for a 3840-pixel
// display (target 250 ms each), an answer from the cache (target 1 ms, measured from the request
// to the answer on the event loop), and the memory a cached picture takes.
#include "Platform/Fake/FakeDesktopPicture.h"
#include "Platform/Fake/FakeScreens.h"
#include "StageCurtainEngine/WallpaperResolver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

QTemporaryDir* g_dir = nullptr;
QString g_jpeg, g_svg;

void makeFiles() {
    g_dir = new QTemporaryDir;
    g_jpeg = QDir(g_dir->path()).filePath(QStringLiteral("photo.jpg"));
    g_svg = QDir(g_dir->path()).filePath(QStringLiteral("vector.svg"));
    // 6000 × 4000: a photograph-sized picture with smooth gradients and some detail.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    {
        QPainter p(&photo);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, QColor(30, 60, 120));
        g.setColorAt(1, QColor(240, 180, 120));
        p.fillRect(photo.rect(), g);
        p.setPen(QColor(255, 255, 255, 60));
        for (int i = 0; i < 4000; i += 7) p.drawLine(0, i, 6000, (i * 37) % 4000);
    }
    QImageWriter w(g_jpeg, "jpeg");
    w.setQuality(90);
    w.write(photo);
    QFile svg(g_svg);
    if (svg.open(QIODevice::WriteOnly)) {
        QByteArray text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\" viewBox=\"0 0 1920 1080\">"
                          "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                          "<stop offset=\"0\" stop-color=\"#1d3b6e\"/><stop offset=\"1\" stop-color=\"#f6c98a\"/>"
                          "</linearGradient></defs><rect width=\"1920\" height=\"1080\" fill=\"url(#g)\"/>";
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\" fill-opacity=\"0.15\"/>")
                        .arg(i * 47 % 1920)
                        .arg(i * 89 % 1080)
                        .arg(20 + i * 3)
                        .toUtf8();
        text += "</svg>";
        svg.write(text);
    }
}

void BM_DecodeJpeg24MegapixelTo3840(benchmark::State& state) {
    for (auto _ : state) {
        auto image = WallpaperResolver::loadImage(g_jpeg, 3840);
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodeJpeg24MegapixelTo3840)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeSvgTo3840(benchmark::State& state) {
    for (auto _ : state) {
        auto image = WallpaperResolver::loadImage(g_svg, 3840);
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodeSvgTo3840)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheHit(benchmark::State& state) {
    platform::FakeDesktopPicture source;
    source.setPicture(1, platform::DesktopPictureInfo{g_jpeg, {}, {}});
    const auto display = platform::FakeScreens::makeDisplay(1, Rect{0, 0, 1920, 1080}, 2);
    QObject context;
    // Fill the cache once.
    bool answered = false;
    WallpaperResolver::resolve(source, display, &context, [&](auto) { answered = true; });
    while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (auto _ : state) {
        answered = false;
        WallpaperResolver::resolve(source, display, &context, [&](auto) { answered = true; });
        while (!answered) QCoreApplication::processEvents();
    }
    state.counters["cached"] = WallpaperResolver::cacheCount();
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemoryPerCachedPicture(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        auto image = WallpaperResolver::loadImage(g_jpeg, 3840);
        bytes = image ? image->sizeInBytes() : 0;
    }
    state.counters["MiB_per_3840px_picture"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemoryPerCachedPicture)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makeFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WallpaperResolver::clearCache();
    delete g_dir;
    return 0;
}
