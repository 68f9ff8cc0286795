#pragma once

// Desktop pictures that a test sets per display.

#include "Platform/DesktopPicture.h"

#include <QHash>

namespace qv::platform {

class FakeDesktopPicture final : public DesktopPicture {
public:
    std::optional<DesktopPictureInfo> pictureFor(const DisplayInfo& display) override {
        ++m_requests;
        const auto it = m_pictures.constFind(display.id);
        if (it == m_pictures.cend()) return std::nullopt;
        return *it;
    }
    void setPicture(std::uint32_t displayID, const DesktopPictureInfo& info) { m_pictures.insert(displayID, info); }
    void clearPicture(std::uint32_t displayID) { m_pictures.remove(displayID); }
    int requests() const { return m_requests; }

private:
    QHash<std::uint32_t, DesktopPictureInfo> m_pictures;
    int m_requests = 0;
};

}  // namespace qv::platform
