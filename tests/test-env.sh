# Sourced by the test wrappers (tests/with-test-env.sh, tests/x11/with-xvfb.sh): the environment
# every test runs in, the same whatever machine or desktop session runs the suite.
#
#   qv_test_env WORKDIR
#
# - A private home and XDG folders under WORKDIR (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
#   XDG_DATA_HOME, XDG_STATE_HOME, and XDG_RUNTIME_DIR with mode 0700); the system folders
#   (XDG_DATA_DIRS, XDG_CONFIG_DIRS) are the standard ones.
# - No session, accessibility or system bus: each address is a socket that does not exist, so a
#   connection fails at once. An unset DBUS_SESSION_BUS_ADDRESS is not enough: libdbus then
#   autolaunches a session bus for the display (dbus-x11) or takes $XDG_RUNTIME_DIR/bus. A
#   wrapper that starts a private bus sets its address afterwards.
# - The C.UTF-8 locale (LANG; no LANGUAGE, LC_ALL or LC_* override), time zone UTC.
# - No display (a wrapper that starts a server sets DISPLAY), no desktop session, and none of the
#   desktop's scale, theme, input method or accessibility settings for Qt and GTK.
# - The system's fontconfig configuration: the user's own fonts and font settings are in the
#   real home, out of sight. Tests that measure text name their font family (DejaVu, Liberation,
#   Noto CJK: scripts/setup.sh installs them).
# - Tesseract reads the languages Debian installs, never a TESSDATA_PREFIX of the user's.
# - A sanitizer build (-DQUILLVANE_SANITIZE) stops at the first error it finds, with its stack.
#   Leak detection is off: GLib's type system, fontconfig and Tesseract keep allocations for the
#   life of the process, which LeakSanitizer would report as leaks of ours. Other builds ignore
#   these.
qv_test_env() {
  local w="$1"
  mkdir -p "$w/home/.config" "$w/home/.cache" "$w/home/.local/share" "$w/home/.local/state" "$w/run"
  chmod 700 "$w/run"
  export HOME="$w/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$w/run"
  export XDG_DATA_DIRS="/usr/local/share:/usr/share" XDG_CONFIG_DIRS="/etc/xdg"

  export DBUS_SESSION_BUS_ADDRESS="unix:path=$w/no-session-bus"
  export AT_SPI_BUS_ADDRESS="unix:path=$w/no-accessibility-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$w/no-system-bus"

  export LANG="C.UTF-8" TZ="UTC"
  unset LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_PAPER \
    LC_NAME LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT LC_IDENTIFICATION

  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
    XDG_SESSION_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION KDE_SESSION_VERSION
  unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
    QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_SCALE_FACTOR_ROUNDING_POLICY QT_FONT_DPI \
    QT_USE_PHYSICAL_DPI QT_IM_MODULE QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_LOGGING_RULES \
    QT_MESSAGE_PATTERN QT_PLUGIN_PATH QT_XCB_GL_INTEGRATION XMODIFIERS
  unset GTK_IM_MODULE GTK_THEME GTK_MODULES GTK3_MODULES GTK_RC_FILES GTK2_RC_FILES GDK_SCALE \
    GDK_DPI_SCALE GDK_BACKEND NO_AT_BRIDGE GSETTINGS_BACKEND

  export FONTCONFIG_FILE="/etc/fonts/fonts.conf"
  unset FONTCONFIG_PATH FONTCONFIG_SYSROOT
  unset TESSDATA_PREFIX

  export ASAN_OPTIONS="detect_leaks=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
