#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Quick when everything is present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake git python3 clang-format-14
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev libssl-dev
  zlib1g-dev gzip ncompress
  python3-pyftpdlib python3-crcmod python3-scipy
  locales
  libxml2-utils
  proj-data
)

# The hardening check of the shipped programs (scripts/check_hardening.sh):
# Debian's hardening-check, in devscripts (installed, as every package here,
# without its recommended packages).
PACKAGES+=(devscripts binutils)

# Qt 5 programs and their tests: Qt modules, libxcb (the window manager's
# hints the programs read on X11), the X server the "gui-x11" tests run
# under, PDF tools, a font, strace and locales.
PACKAGES+=(
  qtbase5-dev qtdeclarative5-dev qtlocation5-dev qtpositioning5-dev
  libqt5location5-plugins qml-module-qtquick2 qml-module-qtlocation qml-module-qtpositioning
  libqt5svg5-dev libqt5x11extras5-dev libxcb1-dev
  xvfb xauth poppler-utils fonts-dejavu-core strace locales
)

# The desktop the "gui-framed" tests run on (scripts/with_window_manager.sh):
# two window managers, a panel, the X tools that wait for them, and the
# XTest library of libxcb, through which the tests send input as a mouse
# does.
PACKAGES+=(
  openbox icewm tint2 x11-utils libxcb-xtest0-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
