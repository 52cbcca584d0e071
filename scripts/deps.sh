#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test peers need.
# Only what is missing is installed; safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache lld clang libclang-rt-14-dev pkg-config git
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine dependencies
  libssl-dev openssl libexpat1-dev zlib1g-dev libsrtp2-dev libcjson-dev
  # sound devices (ALSA back-end of the audio hardware layer)
  libasound2-dev
  # video codecs and colour conversion
  libx264-dev libvpx-dev libavcodec-dev libavutil-dev libyuv-dev
  # client: Qt 5 with Qt Quick
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtgraphicaleffects qtquickcontrols2-5-dev
  libqt5svg5-dev libqt5quickwidgets5
  # fonts the skin maps its families onto
  fonts-crosextra-carlito fonts-liberation2 fontconfig
  # real peers and tools for tests
  prosody lua-sec tshark xvfb xauth procps iproute2
  # driving two clients under Xvfb: keys and clicks, screenshots, window lookup
  xdotool imagemagick x11-utils
  # an XMPP client library that is not ours, as a second peer
  python3-slixmpp
  # STUN server and an ICE agent that is not ours
  coturn python3-aioice
  # video oracles: decoding our streams, bare encoders for speed comparisons
  ffmpeg x264 vpx-tools
  # speech codec libraries the voice codec classes drive
  libopus-dev libspeex-dev libspandsp-dev libbcg729-dev libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # speech for the voice codec tests (ffmpeg decodes our streams)
  espeak-ng sox
  # SIP registrar and proxy (with TLS), scripted SIP peers
  kamailio kamailio-tls-modules sip-tester
  # HTTP and SOCKS5 proxies (squid's Basic passwords made with htpasswd)
  tinyproxy squid apache2-utils microsocks
)

missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null)" != *"install ok installed"* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "deps: missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The test peers are started by the tests themselves on free ports.
  for svc in prosody coturn kamailio squid tinyproxy danted microsocks stun-server; do
    if command -v systemctl >/dev/null 2>&1; then systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
    service "$svc" stop >/dev/null 2>&1 || true
  done
fi
