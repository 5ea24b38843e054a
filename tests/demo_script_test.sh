#!/usr/bin/env bash
# scripts/demo.sh run as a user runs it: on a WAV cut short, whose header
# names more sound than the file holds, and with arguments it does not take.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# Four seconds of tone, cut to three.
# Bit-exact: a plain 44-byte header, with no tags before the samples.
ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=8000:duration=4 -fflags +bitexact -flags:a +bitexact \
    -c:a pcm_s16le "$work/whole.wav" ||
    fail "cannot make the tone"
head -c $((44 + 2 * 24000)) "$work/whole.wav" >"$work/cut.wav"

said=$(DEMO_OUT="$work/out" "$top/scripts/demo.sh" "$work/cut.wav" 2>"$work/errors") ||
    fail "demo.sh on a WAV cut short: $(cat "$work/errors")"
grep -q "demo.png: frame 45 of 638x470, at 1.500 s" <<<"$said" || fail "not the middle of the sound: $said"
grep -q "demo.mp4: 90 frames of 638x470 at 30 fps" <<<"$said" || fail "not the length of the sound: $said"
[ -s "$work/out/demo.mp4" ] && [ -s "$work/out/demo.png" ] || fail "no results in $work/out"

"$top/scripts/demo.sh" --help >"$work/help" || fail "--help failed"
grep -q '^usage: scripts/demo.sh' "$work/help" || fail "--help: $(cat "$work/help")"
for arguments in "--bogus" "one two"; do
    # shellcheck disable=SC2086
    "$top/scripts/demo.sh" $arguments >/dev/null 2>"$work/errors"
    status=$?
    [ $status -eq 2 ] || fail "demo.sh $arguments exited with $status"
    grep -q '^usage: ' "$work/errors" || fail "demo.sh $arguments: $(cat "$work/errors")"
done
echo "demo.sh: the middle of a WAV cut short, a usage line for what it does not take"
