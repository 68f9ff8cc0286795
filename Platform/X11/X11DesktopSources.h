#pragma once

// Readers of the places where Linux desktops keep their desktop picture. Each gives the raw
// setting (a URI or path and the desktop's layout words); X11DesktopPicture turns them into
// DesktopPictureInfo. Any thread; the platform asks them on its reading thread
// (ReadAheadDesktopPicture), never on the main thread.

#include <QColor>
#include <QDBusConnection>
#include <QSize>
#include <QString>

#include <optional>

namespace qv::platform::x11 {

// What a desktop's settings say about its picture.
struct RawDesktopPicture {
    QString uriOrPath;   // "file:///…", or an absolute path (MATE, KDE)
    QString layout;      // the desktop's own layout word or number, lower case
    std::optional<QColor> fillColor;
};

// GSettings through GIO. `desktop` is "gnome", "cinnamon" or "mate". None when the schema is
// not installed or the picture key is empty. GNOME's dark picture is used when the interface
// colour scheme is "prefer-dark" and the dark key exists and is set.
std::optional<RawDesktopPicture> readGSettingsPicture(const QString& desktop);

// Xfce's xfconf daemon over D-Bus (channel "xfce4-desktop"), for the monitor of that output name
// and the given workspace (0-based). Waits at most 500 ms for an answer.
std::optional<RawDesktopPicture> readXfconfPicture(const QDBusConnection& bus, const QString& outputName,
                                                   int workspace);

// KDE Plasma: the applets file of the desktop containment on the screen that plasmashellrc
// connects to `outputName` (screen 0 for the primary when the connector list is missing).
std::optional<RawDesktopPicture> readPlasmaPicture(const QString& configDir, const QString& outputName,
                                                   bool isPrimary);

// A picture setting's path: a file: URI's local path or an absolute path; empty for anything
// else (http:, relative, empty).
QString localPathOf(const QString& uriOrPath);

// Resolves a GNOME background XML or a KDE wallpaper package folder to the one picture file
// whose size is nearest to `pixels`; any other path is returned as it is. Empty for a
// slideshow XML, an XML that cannot be read, or a package without pictures.
QString pictureFileFor(const QString& path, QSize pixels);

}  // namespace qv::platform::x11
