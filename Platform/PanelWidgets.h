#pragma once

// What every implementation of the panel facility does to the widget itself (Qt window flags and
// attributes), so the fake and the real one treat widgets alike.

#include "Platform/Panels.h"

#include <QRectF>

class QWidget;

namespace qv::platform {

// Frameless, never activated by showing, not focusable; override-redirect except the curtain;
// the curtain asks for the "below" layer. Translucency when asked (before the native window).
void applyPanelWidgetFlags(QWidget* panel, const PanelOptions& options);

// Toggles Qt::WindowDoesNotAcceptFocus on the live window, without hiding it.
void setPanelWidgetAcceptsFocus(QWidget* panel, bool accepts);

}  // namespace qv::platform
