#!/usr/bin/env bash
# Installs everything the project builds, runs and tests with: Debian packages, then the npm
# packages of package-lock.json. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # build
  build-essential cmake pkg-config clang-format
  # host: window, webview, media playback in the webview
  libgtk-3-dev libwebkit2gtk-4.1-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # host: JSON, embedded files, transfers, hashing
  nlohmann-json3-dev libbrotli-dev brotli libcurl4-openssl-dev libssl-dev openssl ca-certificates
  # host: desktop integration (default handler, D-Bus file manager)
  libglib2.0-dev libglib2.0-bin xdg-utils
  # media tools
  ffmpeg
  # media: FFmpeg's libraries, decoding the cover's video frame in the host's own process
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # media: cover.png encoded in the host
  libdeflate-dev
  # cloud service
  libcpp-httplib-dev libsqlite3-dev sqlite3
  # cloud service at scale: PostgreSQL's client library, and the server its tests start
  libpq-dev postgresql
  # cloud benchmarks: the reference file server and JSON in shell
  python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils chromium espeak-ng curl procps
  # window tests: a private sound server with a null sink, its recorder (parec), real keys and
  # pointer through XTEST
  pulseaudio pulseaudio-utils xdotool
  # the self-test's window is maximised and restored: that needs a window manager on the display
  openbox
  # fonts: the embedded calligraphy face and the Linux families of the renderer
  fonts-arphic-gkai00mp fonts-arphic-ukai fonts-noto-cjk
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages: reinstall only when the lock file changed since the last install.
if [ -f package-lock.json ]; then
  stamp=node_modules/.deps-stamp
  want=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    echo "$want" >"$stamp"
  fi
fi
