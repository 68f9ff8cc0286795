#pragma once

// The desktop picture of a display and how the desktop lays it out, as the user's desktop
// environment stores it. The curtain shows the same picture so that the audience of a screen
// share sees an ordinary, empty desktop.
//
// Sources on X11, by XDG_CURRENT_DESKTOP: GNOME, Cinnamon and MATE keep it in GSettings, Xfce in
// xfconf (over D-Bus), KDE Plasma in its applets file; any other desktop is read from the root
// window's background pixmap (_XROOTPMAP_ID), which most wallpaper setters publish.
//
// pictureFor() reads where the desktop keeps its setting (a settings lookup, a file, or one image
// read from the X server): call it on one thread at a time, never on the way to the curtain.
// requestPicture() answers on the main thread without reading there when the platform reads
// ahead (ReadAheadDesktopPicture). Decoding the picture file is the caller's, off the main thread.

#include "Platform/Screens.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv::platform {

// How the desktop places its picture, in the terms of the curtain's layout table: scaling
// 0 = fit inside, 1 = stretch, 2 = no scaling (centred), 3 = fill (cropped, unless clipping is
// refused, then fit inside). Absent values take the defaults (scaling 3, clipping allowed).
struct DesktopPictureOptions {
    std::optional<unsigned> scaling;
    std::optional<bool> allowClipping;
    std::optional<QColor> fillColor;  // the desktop's primary colour, shown in the margins
    friend bool operator==(const DesktopPictureOptions&, const DesktopPictureOptions&) = default;
};

struct DesktopPictureInfo {
    // A local file (a picture, or a movie/folder the resolver refuses); empty when `pixels` holds
    // the picture instead.
    QString path;
    // The picture as the X server shows it on this display (from the root pixmap), already
    // cropped to the display; null when `path` is used.
    QImage pixels;
    DesktopPictureOptions options;
};

class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;
    // The picture of the display, or none (no picture set, "none" as the layout, a slideshow,
    // a URI that is not a local file, or nothing found).
    virtual std::optional<DesktopPictureInfo> pictureFor(const DisplayInfo& display) = 0;

    // The same answer for the main thread: `done` runs there later (never inside the call), and
    // not at all once `context` is gone. By default pictureFor() is asked right away.
    virtual void requestPicture(const DisplayInfo& display, QObject* context,
                                std::function<void(std::optional<DesktopPictureInfo>)> done);

    // The files whose change may change the answers (the desktop's settings files); none when
    // changes cannot be seen in files.
    virtual QStringList sourceFiles() const { return {}; }
};

}  // namespace qv::platform
