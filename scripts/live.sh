#!/usr/bin/env bash
# Builds the live meter and starts it: the meter in a window, showing what
# the computer plays (or what its options choose), until the window closes.
#   scripts/live.sh [OPTIONS] [AUDIO-FILE]    (see scripts/live.sh --help)
# The program runs where the user stands: every path given (an audio file,
# --snapshot, --plugin, a pipe) is taken from there, whether it exists yet
# or not, and in whichever form the option is written.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib/packages.sh"

require_packages "${NATIVE_PACKAGES[@]}"
(
    cd "$top"
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target brisvaldomatics-live
)
exec "$top/build/linux/tools/live/brisvaldomatics-live" "$@"
