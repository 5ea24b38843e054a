#!/usr/bin/env bash
# Builds the plug-in and the programs around it and packs them for users:
# dist/Brisvaldomatics-<version>-win64.zip, the plug-in for the player, and
# dist/brisvaldomatics_<version>_amd64.deb, the live meter and the preview
# for Debian; the version being the project's in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
cmake --preset windows-x64
cmake --build --preset windows-x64 --target release_zip
cache() { sed -n "s/^$1:[A-Z]*=//p" build/windows-x64/CMakeCache.txt; }
dist=$(cache BVM_DIST_DIR)
echo "Release package: $dist/Brisvaldomatics-$(cache CMAKE_PROJECT_VERSION)-win64.zip"

cmake --preset linux
cmake --build --preset linux
# CPack works in a folder of its own; only the package comes out of it.
staging="$dist/.debian-package"
rm -rf "$staging"
(cd build/linux && cpack -G DEB -B "$staging")
deb=$(basename "$staging"/*.deb)
mv "$staging/$deb" "$dist/$deb"
rm -rf "$staging"
echo "Release package: $dist/$deb"
