#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libgmock-dev nlohmann-json3-dev
  libssl-dev libexpat1-dev libwxgtk3.2-dev wx3.2-i18n
  clang libclang-rt-14-dev
  locales python3 iproute2 iputils-ping procps psmisc
  xvfb xdotool imagemagick x11-utils gettext
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus
  nginx-light socat wakeonlan tcpdump curl unzip zip openssl ca-certificates
  dpkg-dev desktop-file-utils appstream lintian help2man
  samba smbclient cifs-utils
  dbus-daemon python3-dbus python3-gi
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The German user interface needs the C library to accept a German locale.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "bootstrap: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "bootstrap: could not generate de_DE.UTF-8"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  ensure_locale
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
ensure_locale
