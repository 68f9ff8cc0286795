#include "StageCurtainEngine/CurtainBackdropView.h"

#include "QuillvaneModels/ColorHex.h"
#include "QuillvaneModels/CurtainStyle.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// One horizontal and one vertical box pass of the given radius, edges clamped.
void boxBlur(QImage& image, int radius) {
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line(std::size_t(std::max(w, h)));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j) line[std::size_t(j)] = *at(i, j);
            int r = 0, g = 0, b = 0;
            const int n = 2 * radius + 1;
            auto px = [&](int j) { return line[std::size_t(std::clamp(j, 0, length - 1))]; };
            for (int k = -radius; k <= radius; ++k) {
                r += qRed(px(k));
                g += qGreen(px(k));
                b += qBlue(px(k));
            }
            for (int j = 0; j < length; ++j) {
                *at(i, j) = qRgb(r / n, g / n, b / n);
                const QRgb out = px(j - radius), in = px(j + radius + 1);
                r += qRed(in) - qRed(out);
                g += qGreen(in) - qGreen(out);
                b += qBlue(in) - qBlue(out);
            }
        }
    };
    pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
    pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
}

QColor colourOf(const QString& hex) {
    const ColorHex::Rgba c = ColorHex::cgColor(hex, 1);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

}  // namespace

CurtainBackdropView::CurtainBackdropView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void CurtainBackdropView::changed() {
    m_frostedValid = false;
    update();
}

void CurtainBackdropView::showSolidColor(const QString& hex) {
    m_imageVisible = false;
    m_gradientVisible = false;
    m_blurVisible = false;
    m_background = colourOf(hex);
    changed();
}

void CurtainBackdropView::showGradient(int preset) {
    StudioBackdrop backdrop = StudioBackdrop::deepSpace;
    if (preset >= 0 && preset < int(StudioBackdrops::allCases.size())) backdrop = StudioBackdrops::allCases[preset];
    const StudioBackdrops::Colors colors = StudioBackdrops::colors(backdrop);
    m_gradientTop = colourOf(colors.top);
    m_gradientBottom = colourOf(colors.bottom);
    m_gradientVisible = true;
    changed();
}

void CurtainBackdropView::showWallpaper(const std::optional<WallpaperImage>& wallpaper, bool frosted) {
    if (wallpaper && !wallpaper->image.isNull()) {
        m_wallpaper = wallpaper;
        m_imageVisible = true;
        m_gradientVisible = false;
    } else {
        m_imageVisible = false;
        showGradient(0);
    }
    m_blurVisible = frosted;
    changed();
}

void CurtainBackdropView::setImageVisible(bool visible) {
    if (m_imageVisible == visible) return;
    m_imageVisible = visible;
    changed();
}

void CurtainBackdropView::setBlurVisible(bool visible) {
    if (m_blurVisible == visible) return;
    m_blurVisible = visible;
    changed();
}

QRectF CurtainBackdropView::placement(const QSize& imageSize, const QRectF& bounds, ContentsGravity gravity) {
    if (imageSize.isEmpty() || bounds.isEmpty()) return bounds;
    const double iw = imageSize.width(), ih = imageSize.height();
    double w = bounds.width(), h = bounds.height();
    switch (gravity) {
    case ContentsGravity::resize:
        return bounds;
    case ContentsGravity::center:
        w = iw;
        h = ih;
        break;
    case ContentsGravity::resizeAspect: {
        const double f = std::min(bounds.width() / iw, bounds.height() / ih);
        w = iw * f;
        h = ih * f;
        break;
    }
    case ContentsGravity::resizeAspectFill: {
        const double f = std::max(bounds.width() / iw, bounds.height() / ih);
        w = iw * f;
        h = ih * f;
        break;
    }
    }
    return QRectF(bounds.center().x() - w / 2, bounds.center().y() - h / 2, w, h);
}

void CurtainBackdropView::paintLayers(QPainter& p, const QRectF& bounds) const {
    p.fillRect(bounds, m_background);
    if (m_gradientVisible) {
        QLinearGradient g(bounds.topLeft(), bounds.bottomLeft());
        g.setColorAt(0, m_gradientTop);
        g.setColorAt(1, m_gradientBottom);
        p.fillRect(bounds, g);
    }
    if (m_imageVisible && m_wallpaper) {
        if (m_wallpaper->fillColor) p.fillRect(bounds, *m_wallpaper->fillColor);
        const QImage& image = m_wallpaper->image;
        // Placement in device pixels: the picture was decoded for the display's pixel size.
        const double ratio = p.device()->devicePixelRatioF();
        const QSize logical = (QSizeF(image.size()) / ratio).toSize();
        const QRectF target = placement(m_wallpaper->gravity == ContentsGravity::center ? logical : image.size(),
                                        bounds, m_wallpaper->gravity);
        p.save();
        p.setClipRect(bounds);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
        p.restore();
    }
}

void CurtainBackdropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF bounds = rect();
    if (!m_blurVisible) {
        paintLayers(p, bounds);
        return;
    }
    // Frosted glass over the layers: the layers drawn small, blurred there (three box passes,
    // close to a Gaussian), enlarged smoothly and veiled; made once per look and size.
    if (!m_frostedValid || m_frosted.size() != size()) {
        const QSize small(std::max(1, width() / 8), std::max(1, height() / 8));
        QImage base(small, QImage::Format_RGB32);
        {
            QPainter bp(&base);
            bp.setRenderHint(QPainter::SmoothPixmapTransform);
            bp.scale(double(small.width()) / std::max(1, width()), double(small.height()) / std::max(1, height()));
            paintLayers(bp, bounds);
        }
        for (int pass = 0; pass < 3; ++pass) boxBlur(base, 2);
        m_frosted = base.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        {
            QPainter vp(&m_frosted);
            vp.fillRect(m_frosted.rect(), QColor(255, 255, 255, 46));
        }
        m_frostedValid = true;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(bounds, m_frosted);
}

void CurtainBackdropView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CurtainBackdropView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CurtainBackdropView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace qv
