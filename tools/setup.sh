#!/usr/bin/env bash
# Installs what is missing, builds, then starts the program ("start") or runs every test ("test").
set -euo pipefail

mode=${1:-}
case "$mode" in
    start | test) ;;
    *)
        echo "usage: $0 start|test" >&2
        exit 2
        ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libssl-dev ca-certificates
    zlib1g-dev libidn2-dev libsqlite3-dev libfontconfig-dev fonts-arphic-uming qt6-translations-l10n)
if [ "$mode" = test ]; then
    packages+=(libgtest-dev libgmock-dev openssl clang-format libgumbo-dev)
fi
# For tools/package.sh, which builds the Debian package (it installs these itself too).
packages+=(dpkg-dev)

source tools/packages.sh
install_missing "${packages[@]}"

jobs=$(nproc)
if [ "$mode" = start ]; then
    cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
    cmake --build build --target tessmoorquarvel tessmoorquarvel-check -j "$jobs"
    exec ./build/src/tessmoorquarvel
fi

# Formatting first: a wrongly formatted file fails at once, before minutes of building.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t sources < <(find src tests bench -name '*.cpp' -o -name '*.h')
fi
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "Formatting differs from .clang-format (above); run: clang-format -i FILES" >&2
    exit 1
fi
# The layout of src/ as the build links it: no cycle, no include past the links.
perl tools/depgraph.pl

cmake -S . -B build-tests -G Ninja -DBUILD_TESTING=ON -DTQ_WERROR=ON >/dev/null
cmake --build build-tests -j "$jobs"
(cd build-tests && ctest --output-on-failure -j "$jobs")

# Everything but the window once more under AddressSanitizer and UndefinedBehaviorSanitizer: the
# widget-free libraries and the frame, whose hand-over of work to the window thread is the most
# delicate code there is.
cmake -S . -B build-asan -G Ninja -DBUILD_TESTING=ON -DTQ_NO_UI=ON -DTQ_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug -DTQ_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")
