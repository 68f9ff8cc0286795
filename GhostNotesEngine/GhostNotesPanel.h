#pragma once

// The window of the notes panel: a frameless override-redirect panel (level 27 among our panels,
// on every workspace, no taskbar entry, above full-screen windows) that shows the notes view. It
// takes the keyboard only while the note is edited and asks to be left out of screen capture —
// a request X11 cannot honour (any program can read every pixel), kept so the intent is on
// record; the capture self-check reports the truth.
//
// Its frame (the card) is the controller's alone: the view fills it and never sizes the window.
// With a compositing manager the card is translucent and casts a soft shadow, drawn in margins
// around the frame that let clicks through; without one the window is the card, cut to its
// rounded shape, drawn opaque and without a shadow.

#include <QMargins>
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
    // Whether the shadow is drawn (only with a compositing manager).
    bool hasShadow() const;

    static constexpr int level = 27;
    // Room for the shadow around the card (it falls a little downwards).
    static QMargins shadowMargins() { return QMargins(18, 12, 18, 24); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateLook();

    GhostNotesController* m_controller;
    GhostNotesView* m_view = nullptr;
};

}  // namespace qv
