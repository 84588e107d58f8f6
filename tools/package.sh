#!/usr/bin/env bash
# Builds the Debian package from this tree into build-deb/ and checks it with lintian:
#   bash tools/package.sh
# Run it after `tools/setup.sh start` or `test` has installed the build tools. It installs what is
# missing of dpkg-dev (dpkg-shlibdeps finds the package's dependencies) and of the checkers:
# lintian, appstream, desktop-file-utils.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

source tools/packages.sh
install_missing dpkg-dev lintian appstream desktop-file-utils

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-deb -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
cmake --build build-deb -j "$(nproc)"
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/*.deb)

desktop-file-validate data/tessmoorquarvel.desktop
appstreamcli validate --no-net data/net.tessmoorquarvel.TessmoorQuarvel.metainfo.xml
# Errors fail the build; warnings are listed.
lintian --fail-on error "$deb"
echo "Built $deb"
