#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Cuemora needs.
# Idempotent: installs only what is missing, and refreshes the package lists only
# when something has to be installed.
set -euo pipefail

packages=(
  # Toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format zip unzip
  # GUI framework, its web view and the X11 libraries it links
  juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgtk-3-dev
  libwebkit2gtk-4.0-dev zlib1g-dev
  # Networking, storage and mail
  libpoco-dev libssl-dev libpq-dev libsqlite3-dev tzdata
  # Certificates (the tests' and the run command's local server's) and the run command's
  # check that its server answers
  openssl curl
  # The server's tests start a throw-away PostgreSQL cluster
  postgresql
  # Audio devices, resampling, voice detection, denoising and speech
  libasound2-dev libasound2-plugins portaudio19-dev libsoxr-dev
  libwebrtc-audio-processing-dev libspeexdsp-dev libespeak-ng-dev espeak-ng
  # Tests and benchmarks: virtual audio devices, a virtual display
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sox xvfb xauth
  # The load bench's balancer in front of two server processes
  haproxy
  # Window tests: synthetic clicks, window queries, screenshots and their pixels
  xdotool x11-utils imagemagick python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
