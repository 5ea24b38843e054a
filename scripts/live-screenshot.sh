#!/usr/bin/env bash
# Takes docs/live.png, the picture of the live meter in the README: its
# window on a desktop of its own (Xvfb and Openbox), metering a tone played on
# a sound server of its own, -3 dBFS on the left and -10 dBFS on the right.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${NATIVE_PACKAGES[@]}" x11-utils
cmake --preset linux
cmake --build --preset linux --target brisvaldomatics-live

work=$(mktemp -d)
pids=()
cleanup() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    [ -f "$work/pulse/pid" ] && kill "$(cat "$work/pulse/pid")" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work" HOME="$work" SDL_VIDEODRIVER=x11
unset PULSE_SERVER

Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable 2>/dev/null &
pids+=($!)
pulseaudio --daemonize=yes -n --exit-idle-time=-1 --load=module-native-protocol-unix \
    "--load=module-null-sink sink_name=screenshot" 2>/dev/null
for _ in $(seq 100); do [ -S "$work/pulse/native" ] && break; sleep 0.05; done

# ffmpeg's sine is at -18 dBFS.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=30" -filter_complex \
    "[0:a]asplit[l][r];[l]volume=15dB[a];[r]volume=8dB[b];[a][b]join=inputs=2:channel_layout=stereo" \
    "$work/tone.wav"
paplay --latency-msec=20 "$work/tone.wav" &
pids+=($!)
build/linux/tools/live/brisvaldomatics-live &
pids+=($!)
sleep 5

# The window with the window manager's frame around it: the frame's border
# on each side and its title bar above.
window=$(xwininfo -root -tree | awk '/"Brisvaldomatics"/ && !found { print $1; found = 1 }')
geometry=$(xwininfo -id "$window")
field() { awk -v name="$1" -F: '$1 ~ name { gsub(/ /, "", $2); print $2 }' <<<"$geometry"; }
border=$(field 'Relative upper-left X')
title=$(field 'Relative upper-left Y')
width=$(($(field Width) + 2 * border))
height=$(($(field Height) + title + border))
left=$(($(field 'Absolute upper-left X') - border))
top=$(($(field 'Absolute upper-left Y') - title))
ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size "${width}x$height" -i "$DISPLAY+$left,$top" -frames:v 1 docs/live.png
echo "live-screenshot.sh: docs/live.png"
