#pragma once

// Opening Quillvane when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/app.quillvane.Quillvane.desktop) whose Exec line starts this
// executable. It counts as on while our entry is there and not marked Hidden (the desktop's
// own "disable" switch).

#include <QString>

#include <memory>
#include <optional>

namespace qv::platform {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Writes or removes our entry; on failure the system's description of the error.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};

// The entry for `executable` (an absolute path) in `autostartDirectory` (normally
// xdgConfigHome() + "/autostart").
std::unique_ptr<LoginItem> makeAutostartLoginItem(const QString& executable, const QString& autostartDirectory);

// The Exec value that starts exactly `arguments` (Desktop Entry rules: an argument with a
// reserved character is double-quoted, with ", `, $ and \ escaped inside; % doubled; the string
// escapes of the key file on top), and its reading back (none when the value is malformed).
QString desktopExecLine(const QStringList& arguments);
std::optional<QStringList> parseDesktopExecLine(const QString& value);

}  // namespace qv::platform
