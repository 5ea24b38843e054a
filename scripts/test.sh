#!/usr/bin/env bash
# Builds every preset, runs every test (the fuzz preset's: its target for a
# minute), and checks that the native, the Windows and the web build paint
# the same frames. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

started=$SECONDS
report_time() { echo "test.sh: wall time $((SECONDS - started)) s"; }
trap report_time EXIT

PRESETS=(linux linux-asan linux-tsan fuzz windows-x64 web)
set -e
require_packages "${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
web_test_packages
for preset in "${PRESETS[@]}"; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
set +e

# The cross build's tests share one persistent Wine server; stop it at the end.
WINE_RUN=build/windows-x64/wine-run.sh
trap '"$WINE_RUN" --stop; report_time' EXIT

# ThreadSanitizer's runtime cannot map its shadow memory on kernels that
# randomise mappings widely; without address randomisation it always can.
run_tests() {
    if [ "$1" = linux-tsan ]; then
        setarch "$(uname -m)" -R ctest --preset "$1"
    else
        ctest --preset "$1"
    fi
}

failed=()
for preset in "${PRESETS[@]}"; do
    run_tests "$preset" || failed+=("$preset")
done

# One programme of peak pairs through every build: the Windows one with real
# GDI+, BitBlt and AlphaBlend, the web one as WebAssembly under node. Every
# frame's checksum must agree.
cross_check() {
    local native windows web
    native=$(build/linux/tools/frame-checksums/brisvaldomatics-frame-checksums \
        build/linux/plugin/libBrisvaldomatics.so) || return 1
    windows=$("$WINE_RUN" "$PWD/build/windows-x64/tools/frame-checksums/brisvaldomatics-frame-checksums.exe" \
        "Z:$PWD/build/windows-x64/plugin/Brisvaldomatics.dll" | tr -d '\r') || return 1
    web=$(node build/web/tools/frame-checksums/brisvaldomatics-frame-checksums.js) || return 1
    for build in windows web; do
        if [ "$native" != "${!build}" ]; then
            echo "cross-check: the $build build paints other frames than the native build" >&2
            diff <(echo "$native") <(echo "${!build}") | head -n 20
            return 1
        fi
    done
    echo "cross-check: $(echo "$native" | wc -l) frames identical in the native, Windows and web builds"
}
cross_check || failed+=("cross-check")

if [ ${#failed[@]} -ne 0 ]; then
    echo "test.sh: FAILED in ${failed[*]}" >&2
    exit 1
fi
echo "test.sh: all tests passed"
