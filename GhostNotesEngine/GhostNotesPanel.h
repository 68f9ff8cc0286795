#pragma once

// The window of the notes panel: a frameless override-redirect panel (level 27 among our panels,
// on every workspace, no taskbar entry, above full-screen windows) that shows the notes view. It
// takes the keyboard only while the note is edited and asks to be left out of screen capture —
// a request X11 cannot honour (any program can read every pixel), kept so the intent is on
// record; the capture self-check reports the truth.
//
// With a compositing manager the card is translucent; without one the window is cut to the
// rounded card by a bounding shape and the card is drawn opaque.

#include <QWidget>

namespace qv {

class GhostNotesController;
class GhostNotesView;

class GhostNotesPanel : public QWidget {
    Q_OBJECT
public:
    // The panel of `controller`: set up with the controller's panel facility, hidden.
    explicit GhostNotesPanel(GhostNotesController* controller);
    ~GhostNotesPanel() override;

    GhostNotesView* view() const { return m_view; }

    // Whether the panel may take the keyboard (while editing); the controller sets it.
    bool allowsKey() const;

    static constexpr int level = 27;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLook();

    GhostNotesController* m_controller;
    GhostNotesView* m_view = nullptr;
};

}  // namespace qv
