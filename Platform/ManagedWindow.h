#pragma once

// Bringing one of our ordinary (window-manager managed) windows to the user: moved to the
// workspace the user is on, shown, raised and given the keyboard. Only the settings and the
// welcome windows are such windows; they are the only ones with a taskbar entry.

class QWidget;

namespace qv::platform {

// Shows the window, puts it on the current workspace and asks the window manager to activate it.
// Off X11 (tests on Qt's offscreen platform) it is shown, raised and activated the Qt way.
void presentManagedWindow(QWidget* window);

}  // namespace qv::platform
