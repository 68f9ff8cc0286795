#pragma once

// The content of a curtain panel: from bottom to top, its own background colour (black at first,
// or the last solid colour), a two-colour gradient, the desktop picture, and a frosted layer over
// both. Each look is set in one step and shows in one repaint, without cross-fades.

#include "StageCurtainEngine/WallpaperResolver.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>
#include <utility>

namespace qv {

class CurtainBackdropView : public QWidget {
    Q_OBJECT
public:
    explicit CurtainBackdropView(QWidget* parent = nullptr);

    // The colour fills the view; gradient, picture and frost are hidden. An unreadable hex gives
    // the fallback colour of ColorHex::cgColor.
    void showSolidColor(const QString& hex);
    // The gradient of a studio preset by index (0 deepSpace, 1 hazeBlue, 2 warmSand,
    // 3 nightGreen; anything else deepSpace), its top colour at the top edge.
    void showGradient(int preset);
    // The picture with its placement and margin colour; without one, the deepSpace gradient. The
    // frost shows exactly when `frosted`.
    void showWallpaper(const std::optional<WallpaperImage>& wallpaper, bool frosted);

    void setImageVisible(bool visible);
    void setBlurVisible(bool visible);

    // What the view shows now (for the controller's callers and tests).
    QColor backgroundColor() const { return m_background; }
    bool isGradientVisible() const { return m_gradientVisible; }
    std::pair<QColor, QColor> gradientColors() const { return {m_gradientTop, m_gradientBottom}; }
    bool isImageVisible() const { return m_imageVisible; }
    const std::optional<WallpaperImage>& wallpaper() const { return m_wallpaper; }
    bool isBlurVisible() const { return m_blurVisible; }

    // The rectangle the picture takes in a view of `bounds` for its gravity (may overflow the
    // bounds for resizeAspectFill and center).
    static QRectF placement(const QSize& imageSize, const QRectF& bounds, ContentsGravity gravity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;    // swallowed
    void mouseReleaseEvent(QMouseEvent* event) override;  // swallowed
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void paintLayers(QPainter& p, const QRectF& bounds) const;
    void changed();

    QColor m_background = Qt::black;
    bool m_gradientVisible = false;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    bool m_imageVisible = false;
    std::optional<WallpaperImage> m_wallpaper;
    bool m_blurVisible = false;
    // The frosted picture of the layers below, made once per look and size.
    mutable QImage m_frosted;
    mutable bool m_frostedValid = false;
};

}  // namespace qv
