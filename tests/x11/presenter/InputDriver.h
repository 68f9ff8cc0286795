#pragma once

// Drives the X server's keyboard and pointer through XTest, as a user would, and reads pixels of
// the screen back. A connection of its own: what it sends reaches every client like real input.

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <initializer_list>
#include <memory>

struct xcb_connection_t;

namespace qv::x11test {

class InputDriver {
public:
    // Null without an X server or XTest.
    static std::unique_ptr<InputDriver> open();
    ~InputDriver();

    // The X key code that types the keysym (first match in the keymap), 0 for none.
    std::uint8_t keycode(std::uint32_t keysym) const;
    void keyDown(std::uint32_t keysym);
    void keyUp(std::uint32_t keysym);
    // Presses the keys in order, then releases them in reverse ("ctrl+c").
    void chord(std::initializer_list<std::uint32_t> keysyms);
    void moveTo(QPoint rootPixel);
    void button(int button, bool press);
    void click(int button);
    // Waits until the server has processed everything sent so far.
    void sync();
    // The screen as shown (root window, inferiors included) in root pixels.
    QImage grab(const QRect& rootRect) const;
    QPoint pointer() const;
    // Whether the window is mapped and all its ancestors too.
    bool viewable(std::uint32_t window) const;
    // The window's rectangle in root pixels.
    QRect rootGeometry(std::uint32_t window) const;
    // Ends the X client that owns the selection (as the server's KillClient does); false when
    // nobody owns it.
    bool killSelectionOwner(const char* selection);

private:
    InputDriver() = default;
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_minKeycode = 8, m_maxKeycode = 255;
    int m_keysymsPerCode = 0;
    std::unique_ptr<std::uint32_t[]> m_keymap;
};

}  // namespace qv::x11test
