#pragma once

// The pointer and the held modifier keys, read from the X server in one request (QueryPointer
// gives both); the modifier bits are named through the keyboard's own keymap (XKB), so Alt and
// Super are found wherever the keymap puts them and AltGr is never taken for Alt.

#include "Platform/Pointer.h"
#include "Platform/X11/X11Coordinates.h"

#include <functional>
#include <memory>

namespace qv::platform {

namespace x11 {
class EventSource;
class RawInput;
}
class KeyTranslator;

class X11Pointer final : public Pointer {
    Q_OBJECT
public:
    X11Pointer(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent = nullptr);
    ~X11Pointer() override;

    Point position() const override;
    HeldModifiers currentModifiers() const override;

protected:
    // The click and scroll monitors listen (X Input raw button presses) only while connected.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    struct Sample {
        QPointF root;
        std::uint16_t mask = 0;
    };
    Sample sample() const;
    void setMonitoring(bool on);
    void rawButton(int button, QPointF rootPixel);

    x11::EventSource& m_source;
    std::function<RootCoordinates()> m_coordinates;
    std::unique_ptr<KeyTranslator> m_keymap;
    int m_handler = 0;
    std::uint8_t m_xkbFirstEvent = 0;
    int m_monitors = 0;
    std::shared_ptr<x11::RawInput> m_raw;
    QMetaObject::Connection m_rawButtons;
};

}  // namespace qv::platform
