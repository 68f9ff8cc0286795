#include "Platform/X11/X11DesktopPicture.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11DesktopSources.h"

#include <QDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qv::platform {

namespace {

using x11::Reply;

QString defaultConfigDir() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::home().filePath(QStringLiteral(".config"));
}

}  // namespace

X11DesktopPicture::X11DesktopPicture() : X11DesktopPicture(Options{}) {}

X11DesktopPicture::X11DesktopPicture(Options options) : m_options(std::move(options)) {
    if (m_options.desktop.isEmpty()) m_options.desktop = desktopFamily(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (m_options.configDir.isEmpty()) m_options.configDir = defaultConfigDir();
    m_conn = x11::Connection::open();
}

X11DesktopPicture::~X11DesktopPicture() = default;

QString X11DesktopPicture::desktopFamily(const QString& xdgCurrentDesktop) {
    for (const QString& part : xdgCurrentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed().toLower();
        if (p == QLatin1String("gnome") || p == QLatin1String("gnome-classic") || p == QLatin1String("gnome-flashback") ||
            p == QLatin1String("unity") || p == QLatin1String("ubuntu") || p == QLatin1String("budgie"))
            return QStringLiteral("gnome");
        if (p == QLatin1String("x-cinnamon") || p == QLatin1String("cinnamon")) return QStringLiteral("cinnamon");
        if (p == QLatin1String("mate")) return QStringLiteral("mate");
        if (p == QLatin1String("xfce")) return QStringLiteral("xfce");
        if (p == QLatin1String("kde")) return QStringLiteral("kde");
    }
    return QStringLiteral("other");
}

std::optional<DesktopPictureOptions> X11DesktopPicture::optionsFor(const QString& family, const QString& layout) {
    DesktopPictureOptions o;
    const QString l = layout.trimmed().toLower();
    auto fill = [&] { o.scaling = 3u; };
    auto fit = [&] { o.scaling = 3u; o.allowClipping = false; };
    auto stretch = [&] { o.scaling = 1u; };
    auto centre = [&] { o.scaling = 2u; };
    if (family == QLatin1String("xfce")) {
        // 0 none, 1 centred, 2 tiled, 3 stretched, 4 scaled, 5 zoomed, 6 spanning
        bool ok = false;
        const int style = l.toInt(&ok);
        if (!ok) { fill(); return o; }
        switch (style) {
        case 0: return std::nullopt;
        case 1: centre(); break;
        case 3: stretch(); break;
        case 4: fit(); break;
        default: fill(); break;  // 2 tiled, 5 zoomed, 6 spanning, unknown
        }
        return o;
    }
    if (family == QLatin1String("kde")) {
        // 0 stretch, 1 keep aspect (fit), 2 keep aspect by cropping, 3-5 tiles, 6 centred (pad)
        bool ok = false;
        const int mode = l.toInt(&ok);
        if (!ok) { fill(); return o; }
        switch (mode) {
        case 0: stretch(); break;
        case 1: fit(); break;
        case 6: centre(); break;
        default: fill(); break;
        }
        return o;
    }
    // GSettings words (GNOME, Cinnamon, MATE)
    if (l == QLatin1String("none")) return std::nullopt;
    if (l == QLatin1String("centered")) centre();
    else if (l == QLatin1String("scaled")) fit();
    else if (l == QLatin1String("stretched")) stretch();
    else fill();  // zoom, wallpaper (tiled), spanned, unknown or empty
    return o;
}

QStringList X11DesktopPicture::sourceFiles() const {
    const QString family = m_options.desktop;
    const QDir config(m_options.configDir);
    if (family == QLatin1String("kde"))
        return {config.filePath(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc")),
                config.filePath(QStringLiteral("plasmashellrc"))};
    if (family == QLatin1String("xfce"))
        return {config.filePath(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"))};
    if (family == QLatin1String("gnome") || family == QLatin1String("cinnamon") || family == QLatin1String("mate"))
        return {config.filePath(QStringLiteral("dconf/user"))};
    return {};
}

int X11DesktopPicture::currentWorkspace() const {
    if (!m_conn) return 0;
    xcb_connection_t* c = m_conn->get();
    const std::uint32_t atom = m_conn->atom("_NET_CURRENT_DESKTOP");
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, m_conn->root(), atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4) return 0;
    return int(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.p)));
}

std::optional<DesktopPictureInfo> X11DesktopPicture::pictureFor(const DisplayInfo& display) {
    const QString family = m_options.desktop;
    std::optional<x11::RawDesktopPicture> raw;
    bool fromSettings = true;
    if (family == QLatin1String("gnome") || family == QLatin1String("cinnamon") || family == QLatin1String("mate"))
        raw = x11::readGSettingsPicture(family);
    else if (family == QLatin1String("xfce"))
        raw = x11::readXfconfPicture(m_options.sessionBus, display.name, currentWorkspace());
    else if (family == QLatin1String("kde"))
        raw = x11::readPlasmaPicture(m_options.configDir, display.name, display.isPrimary);
    else
        fromSettings = false;

    if (fromSettings && raw) {
        const auto options = optionsFor(family, raw->layout);
        if (!options) return std::nullopt;  // the desktop shows no picture
        const QString path = x11::localPathOf(raw->uriOrPath);
        if (path.isEmpty()) return std::nullopt;  // only local files
        const QSize pixels(qRound(display.frame.size.width * display.backingScale),
                           qRound(display.frame.size.height * display.backingScale));
        const QString file = x11::pictureFileFor(path, pixels);
        if (file.isEmpty()) return std::nullopt;  // a slideshow
        DesktopPictureInfo info;
        info.path = file;
        info.options = *options;
        if (raw->fillColor) info.options.fillColor = raw->fillColor;
        return info;
    }
    // No desktop settings we know, or they name no picture: what the X server shows.
    return fromRootPixmap(display);
}

std::optional<DesktopPictureInfo> X11DesktopPicture::fromRootPixmap(const DisplayInfo& display) {
    if (!m_conn) return std::nullopt;
    xcb_connection_t* c = m_conn->get();
    std::uint32_t pixmap = 0;
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const std::uint32_t atom = m_conn->atom(name);
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, m_conn->root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 4) {
            pixmap = *static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
            if (pixmap) break;
        }
    }
    if (!pixmap) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!g || g->depth < 24) return std::nullopt;  // a stale id, or a depth we do not read

    QRect monitor;
    for (const RootMonitor& m : m_conn->monitors())
        if (m.id == display.id || (monitor.isNull() && m.name == display.name && !m.name.isEmpty())) monitor = m.pixels;
    if (monitor.isNull()) return std::nullopt;
    const QRect area = monitor.intersected(QRect(0, 0, g->width, g->height));
    if (area.isEmpty()) return std::nullopt;

    QImage image(area.size(), QImage::Format_RGB32);
    // Row bands keep each reply well under the request size limit.
    const int band = std::max(1, int((4u << 20) / (std::uint32_t(area.width()) * 4u)));
    for (int y = 0; y < area.height(); y += band) {
        const int h = std::min(band, area.height() - y);
        Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, std::int16_t(area.x()), std::int16_t(area.y() + y),
                          std::uint16_t(area.width()), std::uint16_t(h), ~0u),
            nullptr));
        if (!img) return std::nullopt;
        const std::size_t rowBytes = std::size_t(area.width()) * 4;
        if (std::size_t(xcb_get_image_data_length(img.p)) < rowBytes * std::size_t(h)) return std::nullopt;
        const std::uint8_t* data = xcb_get_image_data(img.p);
        for (int row = 0; row < h; ++row) std::memcpy(image.scanLine(y + row), data + row * rowBytes, rowBytes);
    }
    DesktopPictureInfo info;
    info.pixels = image;
    info.options.scaling = 1u;  // it is the display's own pixels: fill it exactly
    return info;
}

}  // namespace qv::platform
