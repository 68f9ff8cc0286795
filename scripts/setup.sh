#!/usr/bin/env bash
# Installs the Debian 12 packages Quillvane needs to build and run; with --tests also those that
# only the tests, benchmarks and screenshots need. Idempotent: packages already present are left
# as they are. Run as root (or with sudo).
#   bash scripts/setup.sh [--tests]
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  # Qt 6, and Qt's own translations of its dialogs
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n
  # Unicode: regular expressions, graphemes, case folding
  libicu-dev
  # unpacking compressed SVG pictures before they are checked
  zlib1g-dev
  # on-device text recognition
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim
  # X11 platform layer
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-composite0-dev
  libxcb-render0-dev libxcb-render-util0-dev libxcb-shm0-dev libxcb-xinput-dev libxcb-xkb-dev
  libxcb-randr0-dev libxcb-xfixes0-dev libxcb-shape0-dev libxcb-xtest0-dev libxcb-damage0-dev libxcb-res0-dev
  libxkbcommon-dev libxkbcommon-x11-dev xkb-data libx11-dev libx11-xcb-dev libxcb-screensaver0-dev
  # password-field focus
  libatspi2.0-dev at-spi2-core
  # fonts of the interface, Chinese included
  fonts-dejavu-core fonts-liberation fonts-noto-cjk
  # desktop pictures: TIFF and other image readers, GSettings (GIO) with the GNOME schemas
  qt6-image-formats-plugins libglib2.0-dev gsettings-desktop-schemas
  # the application shell: event sounds
  libcanberra-dev
)

# Only the tests, benchmarks and screenshots need these: installed with --tests (scripts/test.sh,
# scripts/screenshots.sh), never by scripts/run.sh.
TEST_PACKAGES=(
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # a real X server for tests: Xvfb, a window manager, XTest driving
  xvfb openbox xdotool x11-utils x11-xserver-utils xcompmgr
  # a private session and accessibility bus for tests (with-xvfb.sh --a11y)
  dbus-daemon dbus-bin
  # real third-party applications whose screens the recognition corpus reads: a terminal, a GTK
  # and a Qt editor, a GTK dialog, a VTE terminal, a GTK source editor
  xterm mousepad featherpad yad xfce4-terminal geany
  # desktop pictures in tests: the gsettings tool, a private D-Bus for stand-in services
  libglib2.0-bin
  # Do Not Disturb scripts in tests: a notification daemon, notify-send
  dunst libnotify-bin
  # the corner panel against real notification daemons, frame by frame: a GTK daemon
  mate-notification-daemon
  # our panels under a real compositing manager with its sample configuration and its fades
  picom
  # the hot keys under a window manager that takes the Super key (its default Win95Keys=1)
  icewm
  # the application shell in tests: a system tray, a session manager's library (libSM), the
  # tool that made our sound
  trayer libsm-dev sox
  # the keystroke display's guard against real programs: GTK 3 and Qt 5 dialogs, GTK 4 through
  # Python, a screen locker
  zenity kdialog python3-gi gir1.2-gtk-4.0 i3lock
  # the live guard against real programs: an editor, a VTE terminal, a browser showing a page of
  # our own
  geany xfce4-terminal chromium
  # the keystroke display's guard against a browser page whose fields another process publishes
  epiphany-browser
  # hiding applications on every workspace: switching and moving windows between workspaces
  wmctrl
  # the live guard beside a clock face that changes every second without text (xclock)
  x11-apps
)

if [ "${1:-}" = "--tests" ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages are already installed"
  exit 0
fi

echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Wait for another package run (a second build, an unattended upgrade) instead of failing.
APT_LOCK=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${APT_LOCK[@]}" update -q
$SUDO apt-get "${APT_LOCK[@]}" install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
