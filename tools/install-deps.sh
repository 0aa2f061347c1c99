#!/usr/bin/env bash
# Installs the Debian packages that a make target needs, when they are
# missing. Safe to run again: it does nothing when all are there.
#   tools/install-deps.sh build|demo|test|bench
# Each group includes the ones before it:
#   build  the tool and the two stubs (make install)
#   demo   + 64-bit Wine and a virtual display, to run the example installer
#   test   + the fuzz tree's compiler, GoogleTest, and the tools the tests
#            drive (xdotool, ImageMagick, osslsigncode, man...)
#   bench  + the yardsticks of the benchmarks (NSIS, 7-Zip, xz, OpenSSL...)
set -euo pipefail

group=${1:-test}
build=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libcli11-dev liblzma-dev unicode-data
)
demo=(wine wine64 xvfb xauth)
test=(
  clang libclang-rt-14-dev googletest libgtest-dev
  xdotool x11-apps imagemagick osslsigncode openssl file python3 python3-fusepy strace
  man-db groff-base
)
bench=(libbenchmark-dev libssl-dev nsis p7zip-full xz-utils time twm)

case $group in
  build) packages=("${build[@]}") ;;
  demo) packages=("${build[@]}" "${demo[@]}") ;;
  test) packages=("${build[@]}" "${demo[@]}" "${test[@]}") ;;
  bench) packages=("${build[@]}" "${demo[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 build|demo|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# The compression bench fetches a real application's tree with npm. A Node.js
# installed from elsewhere brings its own npm (and conflicts with Debian's),
# so the package is wanted only when there is no npm command at all.
command -v npm >/dev/null || missing+=(npm)
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing ($group): ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "error: missing packages and not root; run: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
