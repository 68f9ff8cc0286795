#pragma once

// The desktop picture on X11: chosen by XDG_CURRENT_DESKTOP among GSettings (GNOME, Cinnamon,
// MATE), xfconf (Xfce) and the Plasma applets file (KDE); any other desktop, and a desktop whose
// settings name no picture, falls back to the root window's background pixmap.

#include "Platform/DesktopPicture.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace qv::platform {
namespace x11 { class Connection; }

class X11DesktopPicture final : public DesktopPicture {
public:
    struct Options {
        // "gnome", "cinnamon", "mate", "xfce", "kde" or anything else (root pixmap only); empty:
        // from XDG_CURRENT_DESKTOP.
        QString desktop;
        // KDE's configuration folder; empty: XDG_CONFIG_HOME, else ~/.config.
        QString configDir;
        // The session bus where xfconf answers; tests hand a private bus.
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
    };

    X11DesktopPicture();
    explicit X11DesktopPicture(Options options);
    ~X11DesktopPicture() override;

    std::optional<DesktopPictureInfo> pictureFor(const DisplayInfo& display) override;
    // The settings files of the desktop family (KDE's applets and shell files, Xfce's channel
    // file, the dconf database behind GSettings); none for the root pixmap.
    QStringList sourceFiles() const override;

    // The desktop family of an XDG_CURRENT_DESKTOP value (a colon-separated list).
    static QString desktopFamily(const QString& xdgCurrentDesktop);
    // The layout words of each family in the resolver's terms; none for "none" (no picture).
    static std::optional<DesktopPictureOptions> optionsFor(const QString& family, const QString& layout);

private:
    std::optional<DesktopPictureInfo> fromRootPixmap(const DisplayInfo& display);
    int currentWorkspace() const;

    Options m_options;
    std::unique_ptr<x11::Connection> m_conn;  // null without an X server
};

}  // namespace qv::platform
