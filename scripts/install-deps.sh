#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are
# missing, so a second run does nothing. Uses sudo when not run as root.
#   install-deps.sh        what building and running the tests needs (test.sh)
#   install-deps.sh --run  only what building and running the programs needs (run.sh)
set -euo pipefail

# Building kyrenctl and kyren-sim.
PACKAGES=(
  cmake ninja-build g++
  libfmt-dev libcli11-dev nlohmann-json3-dev libsimpleini-dev
  # The network links (Asio) and the HTTP test page.
  libasio-dev libcpp-httplib-dev
  # kyrenlink, the desktop program: Qt Widgets, serial port hot-plug through udev.
  qt6-base-dev libudev-dev pkg-config
  # The production station's GPS time source through a running gpsd.
  libgps-dev
  # Labels: SVG templates rendered with librsvg and cairo, QR codes, printing through CUPS.
  libqrencode-dev librsvg2-dev libcairo2-dev libcups2-dev
  # The site archive: each base folder's history kept in a git repository (no git program).
  libgit2-dev
  # The production statistics page's charts.
  qt6-charts-dev
  # Qt Charts' CMake package needs Qt OpenGL's, which qt6-charts-dev does not bring.
  libqt6opengl6-dev
  # A compiler cache: a second build of the same sources, in any checkout, is quick.
  ccache
)
# The tests, the benchmarks and the fuzz targets.
if [ "${1:-}" != "--run" ]; then
  PACKAGES+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev)
  # The label tests print through a private CUPS scheduler and read the printed QR codes
  # back (ghostscript draws the PDF, zbarimg reads it).
  PACKAGES+=(zbar-tools cups-daemon cups-client ghostscript)
  # A fast linker for the many debug programs (the build uses it when present).
  PACKAGES+=(mold)
  # The Debian package and its checks; the shells whose completion scripts are tested.
  PACKAGES+=(dpkg-dev fakeroot file lintian zsh fish)
  # The man pages of kyren-sim and kyrenlink, made from their --help.
  PACKAGES+=(help2man)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all present (${PACKAGES[*]})"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
