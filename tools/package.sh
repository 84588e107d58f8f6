#!/usr/bin/env bash
# Builds the Debian package from this tree into build-deb/ and checks it with lintian:
#   bash tools/package.sh
# Needs what `tools/setup.sh start` installs, and dpkg-dev (dpkg-shlibdeps finds the package's
# dependencies); lintian, appstream and desktop-file-utils check it when they are installed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-deb -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
cmake --build build-deb -j "$(nproc)"
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/*.deb)

command -v desktop-file-validate >/dev/null && desktop-file-validate data/tessmoorquarvel.desktop
command -v appstreamcli >/dev/null &&
    appstreamcli validate --no-net data/net.tessmoorquarvel.TessmoorQuarvel.metainfo.xml
if command -v lintian >/dev/null; then
    # Errors fail the build; warnings are listed.
    lintian --fail-on error "$deb"
fi
echo "Built $deb"
