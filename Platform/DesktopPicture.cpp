#include "Platform/DesktopPicture.h"

#include <QMetaObject>

namespace qv::platform {

void DesktopPicture::requestPicture(const DisplayInfo& display, QObject* context,
                                    std::function<void(std::optional<DesktopPictureInfo>)> done) {
    if (!context) return;
    std::optional<DesktopPictureInfo> info = pictureFor(display);
    QMetaObject::invokeMethod(
        context, [done = std::move(done), info = std::move(info)] { done(info); }, Qt::QueuedConnection);
}

}  // namespace qv::platform
