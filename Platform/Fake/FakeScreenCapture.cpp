#include "Platform/Fake/FakeScreenCapture.h"

#include <QPainter>

#include <cmath>

namespace qv::platform {

std::optional<ScreenCaptureError> FakeScreenCapture::canCapture() {
    std::lock_guard lock(m_mutex);
    return m_error;
}

DisplayListResult FakeScreenCapture::captureableDisplays() {
    std::lock_guard lock(m_mutex);
    ++m_listCount;
    DisplayListResult r;
    r.error = m_error ? m_error : m_listError;
    if (r.ok()) r.displays = m_displays;
    return r;
}

void FakeScreenCapture::setWindows(std::uint32_t displayID, const QList<QRect>& windows) {
    std::lock_guard lock(m_mutex);
    m_windows.insert(displayID, windows);
}

QImage FakeScreenCapture::imageFor(const DisplayInfo& d, const QHash<std::uint32_t, QImage>& images) const {
    const QSize full = pixelSize(d.frame, d.backingScale);
    QImage source = images.value(d.id);
    if (source.isNull()) source = m_images.value(d.id);
    if (source.isNull()) {
        QImage white(full, QImage::Format_RGB32);
        white.fill(Qt::white);
        return white;
    }
    source = source.convertToFormat(QImage::Format_RGB32);
    if (source.size() != full) source = source.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return source;
}

CaptureResult FakeScreenCapture::captureDisplay(std::uint32_t displayID, QSize outputSize) {
    std::lock_guard lock(m_mutex);
    ++m_captureCount;
    m_lastOutputSize = outputSize;
    CaptureResult r;
    if (m_error) {
        r.error = m_error;
        return r;
    }
    const auto it = std::find_if(m_displays.begin(), m_displays.end(),
                                 [&](const DisplayInfo& d) { return d.id == displayID; });
    if (it == m_displays.end()) {
        r.error = ScreenCaptureError::displayNotFound;
        return r;
    }
    r.image = imageFor(*it, {});
    // The windows are given in the pixels of the image that was set; follow every scaling.
    const QImage source = m_images.value(displayID);
    QSize from = source.isNull() ? r.image.size() : source.size();
    if (outputSize.isValid() && !outputSize.isEmpty() && outputSize != r.image.size())
        r.image = r.image.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sx = double(r.image.width()) / std::max(1, from.width());
    const double sy = double(r.image.height()) / std::max(1, from.height());
    for (const QRect& w : m_windows.value(displayID))
        r.windows.append(QRectF(w.x() * sx, w.y() * sy, w.width() * sx, w.height() * sy).toAlignedRect().intersected(r.image.rect()));
    return r;
}

CaptureResult FakeScreenCapture::captureRect(const Rect& rect) {
    std::lock_guard lock(m_mutex);
    ++m_captureCount;
    CaptureResult r;
    if (m_error) {
        r.error = m_error;
        return r;
    }
    // Compose the shown desktop piece by piece; pixels outside every display stay black.
    Rect covered = Rect::null();
    for (const DisplayInfo& d : m_displays) {
        const Rect part = d.frame.intersected(rect);
        if (part.isNull() || part.isEmpty()) continue;
        covered = covered.united(part);
    }
    if (covered.isNull() || covered.isEmpty()) {
        r.error = ScreenCaptureError::captureFailed;
        r.detail = QStringLiteral("the rectangle lies outside every display");
        return r;
    }
    const double scale = m_displays.isEmpty() ? 1 : m_displays.first().backingScale;
    const QSize size = pixelSize(covered, scale);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    for (const DisplayInfo& d : m_displays) {
        const Rect part = d.frame.intersected(covered);
        if (part.isNull() || part.isEmpty()) continue;
        const QImage img = imageFor(d, m_shown);
        const double s = d.backingScale;
        // Top-left pixel offsets inside the display image and inside the output.
        const QRectF src((part.minX() - d.frame.minX()) * s, (d.frame.maxY() - part.maxY()) * s,
                         part.width() * s, part.height() * s);
        const QRectF dst((part.minX() - covered.minX()) * scale, (covered.maxY() - part.maxY()) * scale,
                         part.width() * scale, part.height() * scale);
        p.drawImage(dst, img, src);
    }
    p.end();
    r.image = out;
    return r;
}

void FakeScreenCapture::setDisplays(const QList<DisplayInfo>& displays) {
    std::lock_guard lock(m_mutex);
    m_displays = displays;
}

void FakeScreenCapture::setImage(std::uint32_t displayID, const QImage& image) {
    std::lock_guard lock(m_mutex);
    m_images.insert(displayID, image);
}

void FakeScreenCapture::setShownImage(std::uint32_t displayID, const QImage& image) {
    std::lock_guard lock(m_mutex);
    m_shown.insert(displayID, image);
}

void FakeScreenCapture::setError(std::optional<ScreenCaptureError> error) {
    std::lock_guard lock(m_mutex);
    m_error = error;
}

void FakeScreenCapture::setListError(std::optional<ScreenCaptureError> error) {
    std::lock_guard lock(m_mutex);
    m_listError = error;
}

int FakeScreenCapture::displayListCount() const {
    std::lock_guard lock(m_mutex);
    return m_listCount;
}

int FakeScreenCapture::captureCount() const {
    std::lock_guard lock(m_mutex);
    return m_captureCount;
}

QSize FakeScreenCapture::lastOutputSize() const {
    std::lock_guard lock(m_mutex);
    return m_lastOutputSize;
}

}  // namespace qv::platform
