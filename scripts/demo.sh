#!/usr/bin/env bash
# The main job: builds the plug-in and its preview host, then renders the
# meter to out/demo.mp4 with sound and out/demo.png, one frame of it; from the
# built-in demo programme, or from the sound file given, whose middle the
# frame then shows.
#   scripts/demo.sh [AUDIO-FILE]
# DEMO_OUT names another folder for the results (the tests use it).
set -euo pipefail
usage() { echo "usage: scripts/demo.sh [AUDIO-FILE]   (renders out/demo.mp4 and out/demo.png)"; }
case "$#:${1:-}" in
    0:) input=() ;;
    1:-h | 1:--help) usage; exit 0 ;;
    1:-*) usage >&2; exit 2 ;;
    1:*) input=("$(realpath -m -- "$1")") ;;
    *) usage >&2; exit 2 ;;
esac
out=$(realpath -m -- "${DEMO_OUT:-out}")
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}"
cmake --preset linux
cmake --build --preset linux --target brisvaldomatics-preview

# The snapshot: a moment of bursts in the programme, the middle of a file.
at=4
[ ${#input[@]} -gt 0 ] && at=50%
mkdir -p "$out"
build/linux/tools/preview/brisvaldomatics-preview "${input[@]}" \
    --video "$out/demo.mp4" --snapshot "$out/demo.png" --at "$at"
echo "Plug-in library: $PWD/build/linux/plugin/libBrisvaldomatics.so"
echo "Video:           $out/demo.mp4"
echo "Snapshot:        $out/demo.png"
