#!/usr/bin/env bash
# Builds every preset, runs every test (the fuzz preset's: its target for a
# minute; the ARM builds' under emulation), and checks that the native, the
# ARM (64-bit and 32-bit), the Windows (64-bit and 32-bit) and the web build
# paint the same frames. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

started=$SECONDS
report_time() { echo "test.sh: wall time $((SECONDS - started)) s"; }
trap report_time EXIT

PRESETS=(linux linux-asan linux-tsan fuzz linux-arm64 linux-armhf windows-x64 windows-x86 web)
ARM_PRESETS=(linux-arm64 linux-armhf)
WINDOWS_PRESETS=(windows-x64 windows-x86)
set -e
require_packages "${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${ARM64_PACKAGES[@]}" "${ARMHF_PACKAGES[@]}" \
    "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
web_test_packages
# The web page is built once, by the web preset, and taken by every Linux
# build, which serves it. The native kms_test also runs the arm64 build's
# meter on an emulated arm64 board; every build is made before any test runs.
PAGE="$PWD/build/web/page"
configure() {
    case "$1" in
        linux) cmake --preset linux -DBVM_WEB_PAGE="$PAGE" -DBVM_ARM64_BUILD="$PWD/build/linux-arm64" ;;
        linux-*) cmake --preset "$1" -DBVM_WEB_PAGE="$PAGE" ;;
        *) cmake --preset "$1" ;;
    esac
}
for preset in web "${PRESETS[@]/web/}"; do
    [ -n "$preset" ] || continue
    configure "$preset"
    cmake --build --preset "$preset"
done
set +e

# Each cross build's tests share one persistent Wine server; stop them at the end.
stop_wine() {
    local preset
    for preset in "${WINDOWS_PRESETS[@]}"; do "build/$preset/wine-run.sh" --stop; done
}
trap 'stop_wine; report_time' EXIT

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

# One programme of peak pairs through every build: the ARM ones under the
# emulator their build found, the Windows ones with real GDI+, BitBlt and
# AlphaBlend, the web one as WebAssembly under node. Every frame's checksum
# must agree.
arm_checksums() {
    "$(sed -n 's/^BVM_QEMU_PROGRAM:FILEPATH=//p' "build/$1/CMakeCache.txt")" \
        "build/$1/tools/frame-checksums/brisvaldomatics-frame-checksums" "build/$1/plugin/libBrisvaldomatics.so"
}
windows_checksums() {
    "build/$1/wine-run.sh" "$PWD/build/$1/tools/frame-checksums/brisvaldomatics-frame-checksums.exe" \
        "Z:$PWD/build/$1/plugin/Brisvaldomatics.dll" | tr -d '\r'
}
# compare_checksums BUILD NATIVE CHECKSUMS
compare_checksums() {
    if [ "$2" != "$3" ]; then
        echo "cross-check: the $1 build paints other frames than the native build" >&2
        diff <(echo "$2") <(echo "$3") | head -n 20
        return 1
    fi
}
cross_check() {
    local native checksums preset cannot_run builds=()
    native=$(build/linux/tools/frame-checksums/brisvaldomatics-frame-checksums \
        build/linux/plugin/libBrisvaldomatics.so) || return 1
    for preset in "${ARM_PRESETS[@]}"; do
        checksums=$(arm_checksums "$preset") || return 1
        compare_checksums "$preset" "$native" "$checksums" || return 1
        builds+=("$preset")
    done
    for preset in "${WINDOWS_PRESETS[@]}"; do
        cannot_run=$("build/$preset/wine-run.sh" --cannot-run)
        if [ -n "$cannot_run" ]; then
            echo "cross-check: the $preset build is skipped: $cannot_run"
            continue
        fi
        checksums=$(windows_checksums "$preset") || return 1
        compare_checksums "$preset" "$native" "$checksums" || return 1
        builds+=("$preset")
    done
    checksums=$(node build/web/tools/frame-checksums/brisvaldomatics-frame-checksums.js) || return 1
    compare_checksums web "$native" "$checksums" || return 1
    echo "cross-check: $(echo "$native" | wc -l) frames identical in the native, ${builds[*]} and web builds"
}
cross_check || failed+=("cross-check")

if [ ${#failed[@]} -ne 0 ]; then
    echo "test.sh: FAILED in ${failed[*]}" >&2
    exit 1
fi
echo "test.sh: all tests passed"
