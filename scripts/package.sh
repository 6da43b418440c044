#!/usr/bin/env bash
# Builds the Debian package build/release/kyren-link_VERSION-1_ARCH.deb: the release build
# (RelWithDebInfo, the window included, no tests) of kyrenctl, kyrenlink, kyren-sim and the
# fake programmer, their man pages and completion scripts, then `cpack -G DEB`.
#   package.sh          build the package; its path is the last line printed
#   package.sh --check  build it, then check it: lintian reports no error (its warnings are
#                       printed), dpkg-deb -c lists the programs, man pages and completion
#                       scripts, and the packaged kyrenctl --version runs from an extracted tree
# Install it with: sudo apt install ./build/release/kyren-link_*.deb
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/release"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: package.sh [--check]" >&2; exit 2 ;;
esac

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKR_BUILD_TESTS=OFF -DKR_BUILD_BENCH=OFF -DKR_BUILD_GUI=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
rm -f "$BUILD"/kyren-link_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/kyren-link_*.deb)
echo "package: $deb"
[ "$check" = 1 ] || exit 0

fail() { echo "package check: $*" >&2; exit 1; }
listing=$(dpkg-deb -c "$deb")
for f in usr/bin/kyrenctl usr/bin/kyrenlink usr/bin/kyren-sim usr/bin/kyren-fake-programmer \
         usr/share/man/man1/kyrenctl.1.gz usr/share/man/man1/kyrenlink.1.gz usr/share/man/man1/kyren-sim.1.gz \
         usr/share/man/man1/kyren-fake-programmer.1.gz \
         usr/share/bash-completion/completions/kyrenctl usr/share/zsh/vendor-completions/_kyrenctl \
         usr/share/fish/vendor_completions.d/kyrenctl.fish usr/share/applications/kyrenlink.desktop \
         usr/share/icons/hicolor/64x64/apps/kyrenlink.png usr/share/doc/kyren-link/copyright \
         usr/share/doc/kyren-link/changelog.Debian.gz usr/share/doc/kyren-link/README.Debian; do
  grep -q " \./$f\$" <<<"$listing" || fail "$f is not in the package"
done
echo "package check: dpkg-deb -c lists the programs, man pages, completion scripts and documents"

# The packaged programs run from an extracted tree (they find share/ beside bin/).
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
version=$("$tree/usr/bin/kyrenctl" --version) || fail "the packaged kyrenctl --version failed"
want="kyrenctl $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')"
[ "$version" = "$want" ] || fail "the packaged kyrenctl says \"$version\", the package is \"$want\""
echo "package check: the packaged kyrenctl --version says $version"

# lintian: errors fail; warnings are shown.
set +e
report=$(lintian --tag-display-limit 0 "$deb" 2>&1)
set -e
[ -z "$report" ] || echo "$report"
if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
echo "package check: lintian reports no error ($(grep -c '^W: ' <<<"$report" || true) warnings)"
