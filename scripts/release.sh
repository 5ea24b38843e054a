#!/usr/bin/env bash
# Builds the plug-in and the programs around it and packs them for users,
# into dist/ (the version being the project's in CMakeLists.txt):
#   win64  Brisvaldomatics-<version>-win64.zip, the plug-in for the player's 64-bit edition
#   win32  Brisvaldomatics-<version>-win32.zip, the plug-in for its 32-bit edition
#   deb        brisvaldomatics_<version>_amd64.deb, the live meter and the preview for Debian
#   deb-arm64  brisvaldomatics_<version>_arm64.deb, the same for 64-bit ARM boards
#   deb-armhf  brisvaldomatics_<version>_armhf.deb, the same for 32-bit ARM images
#   web        Brisvaldomatics-<version>-web.zip, the web page
#   scripts/release.sh [win64] [win32] [deb] [deb-arm64] [deb-armhf] [web] [all]
#                                                  with none named, or all, every one
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

dist=$PWD/dist
version=$(sed -n 's/^project(Brisvaldomatics VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# Packages are made in a folder of their own; only they come out of it.
staging="$dist/.staging"

pack_win64() {
    require_packages "${NATIVE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    cmake --preset windows-x64 -DBVM_DIST_DIR="$dist"
    cmake --build --preset windows-x64 --target release_zip
    echo "Release package: $dist/Brisvaldomatics-$version-win64.zip"
}

pack_win32() {
    require_packages "${NATIVE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    cmake --preset windows-x86 -DBVM_DIST_DIR="$dist"
    cmake --build --preset windows-x86 --target release_zip
    echo "Release package: $dist/Brisvaldomatics-$version-win32.zip"
}

# pack_debian PRESET: the Debian package of that Linux build.
pack_debian() {
    cmake --preset "$1"
    cmake --build --preset "$1"
    rm -rf "$staging"
    (cd "build/$1" && cpack -G DEB -B "$staging")
    local deb
    deb=$(basename "$staging"/*.deb)
    mv "$staging/$deb" "$dist/$deb"
    rm -rf "$staging"
    echo "Release package: $dist/$deb"
}

pack_deb() {
    require_packages "${NATIVE_PACKAGES[@]}"
    pack_debian linux
}

pack_deb-arm64() {
    require_packages "${NATIVE_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
    pack_debian linux-arm64
}

pack_deb-armhf() {
    require_packages "${NATIVE_PACKAGES[@]}" "${ARMHF_PACKAGES[@]}"
    pack_debian linux-armhf
}

pack_web() {
    require_packages cmake ninja-build "${WEB_PACKAGES[@]}"
    cmake --preset web -DBVM_DIST_DIR="$dist"
    cmake --build --preset web --target release_zip
    echo "Release package: $dist/Brisvaldomatics-$version-web.zip"
}

every=(win64 win32 deb deb-arm64 deb-armhf web)
packages=("$@")
if [ ${#packages[@]} -eq 0 ] || [[ " ${packages[*]} " == *" all "* ]]; then packages=("${every[@]}"); fi
for package in "${packages[@]}"; do
    case "$package" in
        win64 | win32 | deb | deb-arm64 | deb-armhf | web) ;;
        *) echo "release.sh: no package '$package': name ${every[*]}, or all (or none) for every one" >&2; exit 2 ;;
    esac
done
mkdir -p "$dist"
for package in "${packages[@]}"; do "pack_$package"; done
