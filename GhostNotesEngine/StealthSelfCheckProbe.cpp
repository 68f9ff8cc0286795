#include "GhostNotesEngine/StealthSelfCheckProbe.h"

#include "QuillvaneModels/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSysInfo>

namespace qv::StealthSelfCheckProbe {
namespace {

constexpr double sampleSide = 16;
constexpr double sampleInset = 2;
constexpr double visibleShare = 0.3;

// Capture that cannot work in this session at all (Wayland, no X server, no Composite): the
// check needs a session in which the screen can be read. Anything else is a failure of its own.
StealthProbeStatus statusOf(ScreenCaptureError e) {
    return e == ScreenCaptureError::permissionDenied ? StealthProbeStatus::permissionRequired : StealthProbeStatus::failed;
}

QString errorDetail(ScreenCaptureError e, const QString& detail) {
    QString text = describe(e);
    if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
    return text;
}

StealthProbeReport makeReport(StealthProbeStatus status, const QString& version, std::optional<QString> detail) {
    StealthProbeReport r;
    r.status = status;
    r.macOSVersion = version;
    r.checkedAt = now();
    r.detail = std::move(detail);
    return r;
}

}  // namespace

Rect sampleRect(const Rect& panelFrame) {
    const double x = panelFrame.minX() + sampleInset;
    const double y = panelFrame.maxY() - markerSide - sampleInset;
    return Rect(x, y, sampleSide, sampleSide);
}

std::optional<platform::DisplayInfo> displayFor(const QList<platform::DisplayInfo>& displays, const Rect& frame) {
    std::optional<platform::DisplayInfo> best;
    double bestArea = 0;
    for (const platform::DisplayInfo& d : displays) {
        const Rect overlap = d.frame.intersected(frame);
        if (overlap.isNull()) continue;
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = d;
        }
    }
    return best;
}

double markerShare(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) >= 191 && qBlue(p) >= 191 && qGreen(p) <= 89) ++count;
        }
    }
    return double(count) / (double(rgb.width()) * double(rgb.height()));
}

QString systemVersion() { return QSysInfo::prettyProductName(); }

void run(const Context& context, std::function<void(bool)> setMarkerVisible,
         std::function<void(const StealthProbeReport&)> completion) {
    const QString version = systemVersion();
    // Outcomes found before the marker shows: reported from the event loop, marker never on.
    const auto early = [&](StealthProbeStatus status, std::optional<QString> detail) {
        const StealthProbeReport report = makeReport(status, version, std::move(detail));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [completion, report] { completion(report); }, Qt::QueuedConnection);
    };

    if (context.capture->canCapture()) {
        early(StealthProbeStatus::permissionRequired, std::nullopt);
        return;
    }
    if (!context.panelVisible()) {
        early(StealthProbeStatus::failed, QStringLiteral("panel not visible"));
        return;
    }
    const auto display = displayFor(context.screens->displays(), context.panelFrame());
    if (!display) {
        early(StealthProbeStatus::failed, QStringLiteral("panel not visible"));
        return;
    }
    const std::uint32_t displayID = display->id;

    setMarkerVisible(true);
    context.timers->singleShot(paintDelay, [context, setMarkerVisible, completion, version, displayID] {
        const auto end = [&](StealthProbeStatus status, std::optional<QString> detail) {
            setMarkerVisible(false);
            completion(makeReport(status, version, std::move(detail)));
        };
        // Hidden while the marker was meant to paint: whatever the screen shows now is not it.
        if (!context.panelVisible()) return end(StealthProbeStatus::failed, QStringLiteral("panel not visible"));
        const auto current = context.screens->display(displayID);
        if (!current) return end(StealthProbeStatus::failed, QStringLiteral("display not found"));
        const Rect sample = sampleRect(context.panelFrame());
        // A square partly off the panel's display would read another display or nothing.
        if (!current->frame.contains(sample))
            return end(StealthProbeStatus::failed, QStringLiteral("marker off screen"));

        const platform::DisplayListResult list = context.capture->captureableDisplays();
        if (!list.ok())
            return end(statusOf(*list.error), errorDetail(*list.error, list.detail));
        const bool listed = std::any_of(list.displays.begin(), list.displays.end(),
                                        [displayID](const platform::DisplayInfo& d) { return d.id == displayID; });
        if (!listed) return end(StealthProbeStatus::failed, QStringLiteral("display not found"));

        const platform::CaptureResult shot = context.capture->captureRect(sample);
        if (shot.error) return end(statusOf(*shot.error), errorDetail(*shot.error, shot.detail));
        if (shot.image.isNull() || shot.image.width() < 1 || shot.image.height() < 1)
            return end(StealthProbeStatus::failed, QStringLiteral("empty capture"));

        const double share = markerShare(shot.image);
        const QString detail = QString::asprintf("marker %.0f%%", share * 100);
        // Nothing is left out of a capture on X11: a low share means the marker was not on screen.
        end(share > visibleShare ? StealthProbeStatus::visibleInFullDisplayCapture : StealthProbeStatus::failed, detail);
    });
}

}  // namespace qv::StealthSelfCheckProbe
