# Debian packages the project needs, and the one way they get installed.
# Sourced by the scripts in scripts/.

# The native build, its tests and the programs around the plug-in: the
# preview reads audio with ffmpeg's libraries and makes videos with ffmpeg;
# the live meter opens its window with SDL, draws on a display without a
# desktop through libdrm and follows udev's word on its cards through
# libudev, and hears the sound systems through libpulse,
# libjack and libasound, and sets the titles it shows through FreeType
# from DejaVu and, for Chinese, Japanese and Korean, WenQuanYi Micro Hei,
# and its clock in a time zone of tzdata's. Its tests run sound servers of
# their own (PulseAudio; PipeWire with WirePlumber and its PulseAudio and
# JACK services; jackd with a player; MPD; ALSA's plug-in for PulseAudio
# in the benchmark; aplay, a player that writes straight to ALSA, through
# the tap), an X server and, where they need one, a window manager,
# and a Wayland compositor (Weston), where SDL draws the window through
# OpenGL, here Mesa's software renderer; they press keys through XTest,
# watch what is drawn through DAMAGE and XFixes, and find the window by its
# title as a user's script does, with xdotool. The meter on a display
# without a desktop is seen in a virtual machine (QEMU, emulated) that boots
# Debian's kernel, downloaded, not installed, with an initramfs of busybox
# and the kernel's modules (cpio, kmod's depmod); there the meter runs as a
# user of its own (util-linux's setpriv) and, in one case, beside this
# machine's own udev. The meter's service is seen on a whole Debian box,
# booted in a virtual machine: its userland made by mmdebstrap, its disk an
# ext4 image (e2fsprogs), each case booted from a copy-on-write overlay
# (qemu-img). The live meter serves its meter to browsers through
# libmicrohttpd, its page compressed with zlib; it learns what is playing
# from MPD through libmpdclient and from desktop players through MPRIS on
# the session bus through sd-bus (libsystemd), and its tests start a
# session bus of their own (dbus-daemon) and a player on it (mpv with its
# MPRIS script); the page it serves is
# WebAssembly, built by emscripten inside the native build, and its test
# opens it in Chromium. The Debian package's dependencies are found by
# dpkg-shlibdeps, its manual pages made by help2man, its desktop entry
# checked, its service read by systemd-analyze, its user made by adduser,
# and the whole package checked by lintian. The programs' version is what
# git describes the source as. strace counts the system calls a program
# makes, where a loop that should sleep would spin.
# (Never pipewire-alsa: it would remove PulseAudio.)
NATIVE_PACKAGES=(cmake ninja-build git g++ pkg-config googletest libbenchmark-dev libspng-dev libpixman-1-dev
    libcairo2-dev libfreetype-dev fonts-b612 fonts-quicksand fonts-dancingscript
    fonts-dejavu-core fonts-wqy-microhei tzdata
    libsndfile1-dev ffmpeg libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libsdl2-dev libpulse-dev libjack-jackd2-dev libasound2-dev libdrm-dev libudev-dev libx11-dev libxtst-dev libxdamage-dev
    libxfixes-dev pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse pipewire-jack wireplumber
    jackd2 jack-tools mpd mpc libasound2-plugins alsa-utils xvfb openbox xdotool weston libgl1-mesa-dri dpkg-dev desktop-file-utils
    help2man man-db lintian systemd adduser qemu-system-x86 qemu-utils busybox-static cpio kmod udev
    util-linux mmdebstrap e2fsprogs libmicrohttpd-dev zlib1g-dev libmpdclient-dev libsystemd-dev dbus-daemon mpv mpv-mpris
    emscripten chromium strace)

# The fuzz target: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The Windows cross builds, 64-bit and 32-bit, and Wine, which runs their
# tests: 32-bit Wine comes from Debian's i386 architecture.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386)

# The Linux builds for ARM boards, 64-bit (arm64) and 32-bit (armhf):
# Debian's cross toolchains, qemu-user, which runs their tests, and, from
# Debian's multi-arch packages, the target's own copies of the libraries the
# native build links (the plug-in, the programs, the tests and the
# benchmarks). The rest they take from the native build's packages. The
# native kms_test also runs the arm64 build's meter on an emulated arm64
# board (qemu-system-arm), with Debian's arm64 kernel, downloaded.
CROSS_LIBRARIES=(libspng-dev libpixman-1-dev libsndfile1-dev libavformat-dev libavcodec-dev libswresample-dev
    libavutil-dev libsdl2-dev libpulse-dev libjack-jackd2-dev libasound2-dev libdrm-dev libudev-dev
    libx11-dev libxtst-dev libxdamage-dev libxfixes-dev libbenchmark-dev libmicrohttpd-dev zlib1g-dev libmpdclient-dev
    libsystemd-dev libfreetype-dev)
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user qemu-system-arm "${CROSS_LIBRARIES[@]/%/:arm64}")
ARMHF_PACKAGES=(crossbuild-essential-armhf qemu-user "${CROSS_LIBRARIES[@]/%/:armhf}")

# The web build (emscripten) and the browser its tests drive; the tests'
# own npm packages come from tests/web/package-lock.json (see web_test_packages).
WEB_PACKAGES=(emscripten chromium)

# Installs whichever of the given packages are missing: with apt-get when run
# as root, otherwise it stops and prints the commands to run. A package named
# with an architecture (wine32:i386) gets that architecture added to dpkg.
# Whether a package is installed for the architecture it names, or for this
# machine's if it names none: the ARM builds' multi-arch copies of a library
# beside the native one neither count for it nor hide it.
package_installed() {
    local wanted
    case "$1" in
        *:*) wanted=${1#*:} ;;
        *) wanted=$(dpkg --print-architecture) ;;
    esac
    dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null | grep -qE "^installed ($wanted|all)\$"
}

require_packages() {
    local missing=() architectures=() package architecture
    for package in "$@"; do
        if ! package_installed "$package"; then
            missing+=("$package")
            architecture=${package#*:}
            if [ "$architecture" != "$package" ] && [ "$architecture" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
                architectures+=("$architecture")
            fi
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        for architecture in "${architectures[@]}"; do
            echo "  dpkg --add-architecture $architecture" >&2
        done
        [ ${#architectures[@]} -ne 0 ] && echo "  apt-get update" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    for architecture in "${architectures[@]}"; do
        dpkg --add-architecture "$architecture"
    done
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Installs the web tests' npm packages, exactly as the lockfile pins them.
# Node.js and npm come with the machine.
web_test_packages() {
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        echo "The web tests need Node.js 20 or later with npm." >&2
        exit 1
    fi
    (cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/web" && npm ci --no-audit --no-fund --loglevel=error)
}
