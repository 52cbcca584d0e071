#!/usr/bin/env bash
# Installs the Debian packages that are missing; safe to run again.
#
#   scripts/deps.sh             both lists: what the client needs and what the tests need
#   scripts/deps.sh --runtime   only what building and running the client and its local
#                               server needs (scripts/run.sh)
#
# Without root, it only names what is missing and fails when something is.
set -euo pipefail

# Building the client and the engine, running them, and the local XMPP
# server that scripts/run.sh starts.
RUNTIME_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache lld pkg-config
  # engine dependencies
  libssl-dev openssl libexpat1-dev zlib1g-dev libsrtp2-dev libcjson-dev
  # the call manager reads the camera-off picture from a PNG file
  libpng-dev
  # sound devices (ALSA back-end of the audio hardware layer; the sound server's
  # device names and defaults through libpulse, libpulse0 at run time)
  libasound2-dev libpulse-dev libpulse0
  # video codecs and colour conversion
  libx264-dev libvpx-dev libavcodec-dev libavutil-dev libyuv-dev
  # speech codec libraries the voice codec classes drive
  libopus-dev libspeex-dev libspandsp-dev libbcg729-dev libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # client: Qt 5 with Qt Quick
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtgraphicaleffects qtquickcontrols2-5-dev
  libqt5svg5-dev libqt5quickwidgets5
  # conference web pages (appointment, whiteboard)
  libqt5webkit5-dev
  # fonts the skin maps its families onto
  fonts-crosextra-carlito fonts-liberation2 fontconfig
  # the engine's overlay text: cairo over fontconfig and freetype (no QtGui in the
  # engine), drawing faces of fonts-liberation2
  libcairo2-dev libfontconfig-dev libfreetype-dev libcairo2 libfontconfig1 libfreetype6
  # the local server and the scripts that set it up
  prosody lua-sec python3 util-linux procps
  # window sharing: window lists and pictures over X, the VNC library
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-composite0-dev libvncserver-dev
  # the H.264 camera mode's pipeline (GStreamer, loaded at run time; its headers for the
  # types; the camera source and the H.264 parser are in the "bad" plugins)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-bad
  # the OpenGL renderer's views: X11 windows with GLX contexts (Mesa), GLU's error texts
  libx11-dev libgl-dev libglu1-mesa-dev libglx-mesa0 libgl1-mesa-dri
  # automatic away: the X server's idle time (screen-saver extension)
  libxss-dev libxss1
)

# Everything the tests, benchmarks and fuzz targets need besides.
TEST_PACKAGES=(
  git clang libclang-rt-14-dev
  # test and benchmark frameworks; the stacks of a benchmark that hangs
  libgtest-dev libgmock-dev libbenchmark-dev gdb
  # real peers and tools for tests
  tshark xvfb xauth iproute2
  # driving two clients under Xvfb: keys and clicks, screenshots, window lookup
  xdotool imagemagick x11-utils
  # an XMPP client library that is not ours, as a second peer
  python3-slixmpp
  # a second XMPP server, each test starting a private instance of its own
  ejabberd
  # STUN server and an ICE agent that is not ours
  coturn python3-aioice
  # video oracles: decoding our streams, bare encoders for speed comparisons
  ffmpeg x264 vpx-tools mediainfo
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  # speech for the voice codec tests (ffmpeg decodes our streams)
  espeak-ng sox
  # SIP registrar and proxy (with TLS), scripted SIP peers
  kamailio kamailio-tls-modules sip-tester
  baresip
  # HTTP and SOCKS5 proxies (squid's Basic passwords made with htpasswd)
  tinyproxy squid apache2-utils microsocks
  # a sound server of its own per test, reached through ALSA's pulse plugin
  pulseaudio pulseaudio-utils libasound2-plugins
  # the other desktop sound server, with its session manager (on a session
  # bus of its own) and its PulseAudio server
  pipewire pipewire-pulse wireplumber dbus-daemon
  # SRTP that is not ours, to read and write our protected packets
  python3-pylibsrtp
  # window sharing: a window manager and X programs to share, VNC peers that are not ours
  openbox x11-apps x11-xserver-utils wmctrl x11vnc tigervnc-viewer tigervnc-tools vncsnapshot
  # a system tray (XEmbed) on the test's display, for the client's tray icon and its menu
  trayer
)

# Services some of these packages start on installation; the tests start
# their own copies on free ports.
SERVICES=(prosody ejabberd coturn kamailio squid tinyproxy microsocks)

packages=("${RUNTIME_PACKAGES[@]}")
case "${1:-}" in
  --runtime) ;;
  "") packages+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/deps.sh [--runtime]" >&2; exit 2 ;;
esac

installed() { [[ "$(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null)" == *"install ok installed"* ]]; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" != 0 ]; then
  echo "deps: missing packages (install them as root, or run this as root): ${missing[*]}" >&2
  exit 1
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
# Another package manager may hold the locks for a long while on a machine
# that has just started (its own upgrades): each step is tried again while
# a lock is what stops it, for up to LC_APT_LOCK_WAIT seconds in all, and
# the lock's holder is named.
APT_DEADLINE=$(( $(date +%s) + ${LC_APT_LOCK_WAIT:-1800} ))
apt_step() {
  local out status
  while :; do
    status=0
    out=$(apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1) || status=$?
    [ "$status" = 0 ] && return 0
    if ! grep -q "Could not get lock\|Unable to lock\|Unable to acquire" <<<"$out" || [ "$(date +%s)" -ge "$APT_DEADLINE" ]; then
      echo "$out" >&2
      return "$status"
    fi
    echo "deps: apt-get $1 waits for a lock: $(grep -o 'held by process [0-9]* ([^)]*)' <<<"$out" | head -1)" >&2
    sleep 10
  done
}
apt_step update -qq
apt_step install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# A service is stopped only when its package came in just now: one the user
# had before is theirs.
for svc in "${SERVICES[@]}"; do
  [[ " ${missing[*]} " == *" $svc "* ]] || continue
  if command -v systemctl >/dev/null 2>&1; then systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
  service "$svc" stop >/dev/null 2>&1 || true
done
# PipeWire's packages enable it for every user's next session, where it would
# take the PulseAudio socket from a desktop's own server: unless the user had
# it before, the tests' private copies are its only use.
if [[ " ${missing[*]} " == *" pipewire-pulse "* ]]; then
  units=(pipewire.socket pipewire.service pipewire-pulse.socket pipewire-pulse.service wireplumber.service)
  systemctl --global disable "${units[@]}" >/dev/null 2>&1 || for unit in "${units[@]}"; do
    rm -f /etc/systemd/user/*.wants/"$unit"
  done
fi
