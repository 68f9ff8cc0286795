#!/usr/bin/env bash
# Runs a command against a private X server: Xvfb on a free display (1920x1080, 24 bits, with
# Composite, Render, RandR and MIT-SHM) and the openbox window manager. Waits until both are
# ready, runs the command with DISPLAY set and Qt on its xcb platform, and always tears both
# down. Several copies may run at once (each gets its own display).
#
#   with-xvfb.sh [--size WxH] [--a11y] [--compositor] COMMAND [ARGS...]
#
# --compositor also runs the xcompmgr compositing manager (translucency, window opacity).
# --a11y: a private session bus with the accessibility bus on it, switched on
# (org.a11y.Status.IsEnabled), so Qt applications publish their widgets over AT-SPI. The bus
# starts nothing on demand but the accessibility bus and the settings store it keeps its switch
# in (tests/x11/session-bus.conf plus those two). Without --a11y there is no session
# or accessibility bus at all: never the developer's own, never one autolaunched for the display.
#
# Everything else the command sees is set as well (tests/test-env.sh): a private home, XDG and
# runtime folders, C.UTF-8, no desktop settings; then DISPLAY, QT_QPA_PLATFORM=xcb and
# XDG_SESSION_TYPE=x11.
# A GoogleTest listing (--gtest_list_tests) runs the command directly without a server.
set -u

size="1920x1080"
a11y=0
compositor=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --a11y) a11y=1; shift ;;
    --compositor) compositor=1; shift ;;
    *) break ;;
  esac
done
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$@"; fi
done

workdir="$(mktemp -d "${TMPDIR:-/tmp}/qv-xvfb.XXXXXX")"
here="$(dirname "$(readlink -f "$0")")"
# shellcheck source=tests/test-env.sh
. "$here/../test-env.sh"
qv_test_env "$workdir/env"
xvfb_pid=""
wm_pid=""
bus_pid=""
cm_pid=""
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$cm_pid" ] && kill "$cm_pid" 2>/dev/null && wait "$cm_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd picks a free display number and writes it once the server listens.
exec 3>"$workdir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset -dpi 96 \
  +extension Composite +extension RANDR +extension RENDER +extension MIT-SHM \
  >"$workdir/xvfb.log" 2>&1 3>&3 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 200); do
  [ -s "$workdir/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then cat "$workdir/xvfb.log" >&2; echo "with-xvfb: Xvfb failed" >&2; exit 1; fi
  sleep 0.05
done
num="$(tr -dc '0-9' <"$workdir/display")"
if [ -z "$num" ]; then echo "with-xvfb: Xvfb did not report a display" >&2; exit 1; fi
export DISPLAY=":$num"

# A window manager of our own: no session, no autostart, its config and cache in the private home.
openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
wm_pid=$!
# Ready when it publishes its EWMH check window.
for _ in $(seq 1 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  if ! kill -0 "$wm_pid" 2>/dev/null; then cat "$workdir/openbox.log" >&2; echo "with-xvfb: openbox failed" >&2; exit 1; fi
  sleep 0.05
done

# Openbox publishes its check window a moment before it manages new windows reliably: a window
# mapped in between stays unmanaged. Ready when a probe window gets managed (mapped again until it is).
managed=0
for _ in $(seq 1 20); do
  xmessage -name qv-wm-probe -geometry 10x10+0+0 probe >/dev/null 2>&1 &
  probe_pid=$!
  for _ in $(seq 1 20); do
    if xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id # 0x"; then managed=1; break; fi
    sleep 0.05
  done
  kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null
  [ "$managed" = 1 ] && break
done
if [ "$managed" != 1 ]; then cat "$workdir/openbox.log" >&2; echo "with-xvfb: openbox does not manage windows" >&2; exit 1; fi
for _ in $(seq 1 100); do
  xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id # 0x" || break
  sleep 0.02
done

if [ "$compositor" = 1 ]; then
  xcompmgr >"$workdir/xcompmgr.log" 2>&1 &
  cm_pid=$!
  # Ready when its window (which owns _NET_WM_CM_S0) exists.
  for _ in $(seq 1 200); do
    if xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"'; then break; fi
    if ! kill -0 "$cm_pid" 2>/dev/null; then cat "$workdir/xcompmgr.log" >&2; echo "with-xvfb: xcompmgr failed" >&2; exit 1; fi
    sleep 0.05
  done
fi

if [ "$a11y" = 1 ]; then
  # The bus activates the accessibility bus launcher (and it the registry) on first use; programs
  # find the accessibility bus through it. The launcher keeps "switched on" in GSettings, which
  # writes through the dconf service when it is installed (into the private home).
  mkdir -p "$workdir/services"
  cp /usr/share/dbus-1/services/org.a11y.Bus.service "$workdir/services/"
  if [ -f /usr/share/dbus-1/services/ca.desrt.dconf.service ]; then
    cp /usr/share/dbus-1/services/ca.desrt.dconf.service "$workdir/services/"
  fi
  cat >"$workdir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>$here/session-bus.conf</include>
  <servicedir>$workdir/services</servicedir>
</busconfig>
EOF
  unset AT_SPI_BUS_ADDRESS
  dbus-daemon --config-file="$workdir/bus.conf" --fork --nopidfile --print-address=4 --print-pid=5 \
    4>"$workdir/bus.address" 5>"$workdir/bus.pid" >"$workdir/dbus.log" 2>&1
  bus_pid="$(tr -dc '0-9' <"$workdir/bus.pid")"
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$workdir/bus.address")"
  if [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then echo "with-xvfb: no session bus" >&2; exit 1; fi
  export DBUS_SESSION_BUS_ADDRESS
  ok=0
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --reply-timeout=2000 --dest=org.a11y.Bus /org/a11y/bus \
         org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
         >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.05
  done
  if [ "$ok" != 1 ]; then echo "with-xvfb: accessibility bus did not start" >&2; exit 1; fi
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11
"$@"
status=$?
exit $status
