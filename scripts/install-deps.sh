#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12 (run as root).
# Skips apt-get entirely when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 clang-format
  libasio-dev libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libsodium-dev
  libbrotli-dev libre2-dev libsecret-1-dev libnotify-dev libkeybinder-3.0-dev libgdk-pixbuf-2.0-dev
  libcpp-httplib-dev libarchive-dev libssl-dev libsimdjson-dev libwebkit2gtk-4.1-dev libegl-dev libgtk-3-dev libgtest-dev libgmock-dev
  procps xvfb xauth x11-utils x11-xserver-utils xdotool libxtst-dev openbox dbus dbus-x11 gnome-keyring libnotify-bin dunst python3-gi xclip
  webkit2gtk-driver chromium minisign imagemagick nodejs npm ca-certificates
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may carry its own Node.js outside Debian's packages; accept it when new enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$major" -ge 20 ]; then
    missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
  fi
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  echo "Installing: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi
