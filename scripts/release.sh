#!/usr/bin/env bash
# Builds the plug-in and the programs around it and packs them for users:
# dist/Brisvaldomatics-<version>-win64.zip and -win32.zip, the plug-in for
# the player's 64-bit and 32-bit editions,
# dist/brisvaldomatics_<version>_amd64.deb, the live meter and the preview
# for Debian, and dist/Brisvaldomatics-<version>-web.zip, the web page; the
# version being the project's in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
cmake --preset windows-x64
cmake --build --preset windows-x64 --target release_zip
cache() { sed -n "s/^$1:[A-Z]*=//p" build/windows-x64/CMakeCache.txt; }
dist=$(cache BVM_DIST_DIR)
version=$(cache CMAKE_PROJECT_VERSION)
# Packages are made in a folder of their own; only they come out of it.
staging="$dist/.staging"
echo "Release package: $dist/Brisvaldomatics-$version-win64.zip"

cmake --preset windows-x86
cmake --build --preset windows-x86 --target release_zip
echo "Release package: $dist/Brisvaldomatics-$version-win32.zip"

cmake --preset linux
cmake --build --preset linux
rm -rf "$staging"
(cd build/linux && cpack -G DEB -B "$staging")
deb=$(basename "$staging"/*.deb)
mv "$staging/$deb" "$dist/$deb"
rm -rf "$staging"
echo "Release package: $dist/$deb"

cmake --preset web
cmake --build --preset web --target brisvaldomatics-page
web="Brisvaldomatics-$version-web"
rm -rf "$staging"
mkdir -p "$staging/$web"
cp build/web/page/* "$staging/$web/"
(cd "$staging" && cmake -E tar cf "$web.zip" --format=zip "$web")
mv "$staging/$web.zip" "$dist/$web.zip"
rm -rf "$staging"
echo "Release package: $dist/$web.zip"
