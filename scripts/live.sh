#!/usr/bin/env bash
# Builds the live meter and starts it: the meter in a window, showing what
# the computer plays (or what its options choose), until the window closes.
#   scripts/live.sh [OPTIONS] [AUDIO-FILE]    (see scripts/live.sh --help)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arguments=()
for argument in "$@"; do
    # A file named relative to where the user stands.
    if [[ "$argument" != -* && -e "$argument" ]]; then argument=$(realpath -- "$argument"); fi
    arguments+=("$argument")
done
cd "$top"
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target brisvaldomatics-live
exec build/linux/tools/live/brisvaldomatics-live "${arguments[@]}"
