#!/usr/bin/env bash
# The Debian package installed on this machine as a user installs it: its
# dependencies declared, the programs run from where it puts them against a
# sound server of the test's own and find the plug-in installed with them,
# and it goes again without a trace.
#   tests/package_test.sh BUILD-FOLDER
set -uo pipefail
build=$1
package=brisvaldomatics
fail() { echo "FAILED: $*" >&2; exit 1; }
# ctest counts this exit code as skipped.
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
[ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] &&
    skip "$package is installed on this machine already; the test would replace it"

work=$(mktemp -d)
cleanup() {
    [ -f "$work/runtime/pulse/pid" ] && kill "$(cat "$work/runtime/pulse/pid")" 2>/dev/null
    dpkg --purge "$package" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -n 5 "$work/cpack.log")"
deb=$(echo "$work"/package/*.deb)
[ -f "$deb" ] || fail "cpack made no package: $(ls "$work/package")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libpulse0 libsndfile1 libasound2 libjack-jackd2-0 libdrm2 libmicrohttpd12 libfreetype6 adduser \
    fonts-dejavu-core; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# JACK's library, never a JACK server: the meter uses whichever the user runs.
grep -q -E '\bjackd2? ' <<<"$depends" && fail "Depends pulls in a JACK server: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "ffmpeg, fonts-wqy-microhei" ] ||
    fail "ffmpeg and a CJK font are not recommended: $(dpkg-deb -f "$deb" Recommends)"

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(tail -n 5 "$work/dpkg.log")"
for file in /usr/bin/brisvaldomatics-live /usr/bin/brisvaldomatics-preview \
    "/usr/lib/$(gcc -print-multiarch)/brisvaldomatics/libBrisvaldomatics.so" \
    /usr/share/applications/brisvaldomatics-live.desktop /usr/share/icons/hicolor/256x256/apps/brisvaldomatics.png \
    /usr/share/man/man1/brisvaldomatics-live.1.gz /usr/share/man/man1/brisvaldomatics-preview.1.gz \
    /usr/share/doc/brisvaldomatics/copyright /usr/share/doc/brisvaldomatics/changelog.gz \
    /usr/share/brisvaldomatics/page/index.html /usr/share/brisvaldomatics/page/brisvaldomatics.js \
    /lib/systemd/system/brisvaldomatics-live.service /etc/default/brisvaldomatics-live \
    "/usr/lib/$(gcc -print-multiarch)/alsa-lib/libasound_module_pcm_brisvaldomatics.so" \
    /usr/share/alsa/alsa.conf.d/50-brisvaldomatics.conf /etc/alsa/conf.d/50-brisvaldomatics.conf; do
    [ -f "$file" ] || fail "the package does not install $file"
done
[ "$(readlink /etc/alsa/conf.d/50-brisvaldomatics.conf)" = /usr/share/alsa/alsa.conf.d/50-brisvaldomatics.conf ] ||
    fail "/etc/alsa/conf.d/50-brisvaldomatics.conf is not a link to the configuration in /usr/share/alsa/alsa.conf.d"
desktop-file-validate /usr/share/applications/brisvaldomatics-live.desktop || fail "the desktop entry is not valid"

# The service of a hi-fi box: as systemd reads it, run as a user of its own
# that reaches the display and the sound cards, and not enabled until the
# user asks; its options the user's, kept across upgrades. (A machine
# without udev may have no group render.)
systemd-analyze verify /lib/systemd/system/brisvaldomatics-live.service >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.log")"
for group in video render audio; do
    getent group "$group" >/dev/null || continue
    id -nG brisvaldomatics | tr ' ' '\n' | grep -qx "$group" || fail "the service's user is not in $group: $(id brisvaldomatics)"
done
[ -e /etc/systemd/system/multi-user.target.wants/brisvaldomatics-live.service ] && fail "the service is enabled at install"
# Installed again, as an upgrade installs it: nothing on standard error (the
# user is already in its groups, and adduser would say so).
dpkg -i "$deb" >"$work/dpkg.log" 2>"$work/dpkg.err" || fail "dpkg -i again: $(tail -n 5 "$work/dpkg.err")"
[ -s "$work/dpkg.err" ] && fail "installed again, dpkg said on standard error: $(cat "$work/dpkg.err")"
grep -qx /etc/default/brisvaldomatics-live /var/lib/dpkg/info/brisvaldomatics.conffiles ||
    fail "/etc/default/brisvaldomatics-live is not a configuration file of the package"

# The ALSA tap as a player reaches it, through the system's configuration
# alone: a tenth of a second played through it to ALSA's null PCM.
head -c 19200 /dev/zero >"$work/silence.raw"
env -u ALSA_CONFIG_PATH aplay -q -D brisvaldomatics:SLAVE=null -t raw -f S16_LE -r 48000 -c 2 "$work/silence.raw" \
    >"$work/aplay.log" 2>&1 || fail "aplay through the PCM brisvaldomatics: $(cat "$work/aplay.log")"

export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/runtime"
unset PULSE_SERVER
mkdir -p "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=yes -n --exit-idle-time=-1 --load=module-native-protocol-unix \
    "--load=module-null-sink sink_name=bvm_package" 2>/dev/null || fail "the sound server did not start"
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.05; done
sources=$(cd / && /usr/bin/brisvaldomatics-live --list-sources) || fail "--list-sources failed"
grep -q '^  bvm_package\.monitor ' <<<"$sources" || fail "--list-sources: $sources"

# The preview draws with the plug-in installed beside it, not the one built.
(cd "$work" && /usr/bin/brisvaldomatics-preview --snapshot frame.png --at 4) >"$work/preview.log" 2>&1 ||
    fail "the installed preview: $(cat "$work/preview.log")"
[ -s "$work/frame.png" ] || fail "the installed preview wrote no picture"

dpkg -r "$package" >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(tail -n 5 "$work/dpkg.log")"
[ ! -e /usr/bin/brisvaldomatics-live ] && [ ! -e "/usr/lib/$(gcc -print-multiarch)/brisvaldomatics" ] &&
    [ ! -e /lib/systemd/system/brisvaldomatics-live.service ] && [ ! -e /etc/alsa/conf.d/50-brisvaldomatics.conf ] &&
    [ ! -e "/usr/lib/$(gcc -print-multiarch)/alsa-lib/libasound_module_pcm_brisvaldomatics.so" ] ||
    fail "files left after removal"
echo "package: installed, installed again quietly, played through the tap, listed the sources, drew with the installed plug-in, removed"
