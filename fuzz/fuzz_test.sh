#!/usr/bin/env bash
# The fuzz target's two tests.
#   fuzz_test.sh regressions FUZZER FOLDER   runs every input it once crashed on, kept in FOLDER
#   fuzz_test.sh run FUZZER FOLDER SECONDS [tap|shairport]
#                                            fuzzes that long from seeds of every kind of file users
#                                            meter, of the tap's rings or of shairport-sync's metadata;
#                                            an input that crashes it is kept in FOLDER
set -uo pipefail
mode=$1 fuzzer=$2 regressions=$3
fail() { echo "FAILED: $*" >&2; exit 1; }

if [ "$mode" = regressions ]; then
    cases=("$regressions"/*)
    [ -e "${cases[0]}" ] || { echo "no regression cases yet"; exit 0; }
    "$fuzzer" "${cases[@]}" || fail "a regression case crashes the reader again"
    echo "${#cases[@]} regression cases read without a fault"
    exit 0
fi

seconds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus" "$regressions"

if [ "${5:-}" = shairport ]; then
    # Items as shairport-sync writes them (after the byte that cuts them in
    # pieces): a track's tags in a bundle, a session's words, its progress.
    item() {
        local data=${3:-}
        printf '<item><type>%s</type><code>%s</code><length>%d</length>' "$(printf %s "$1" | od -An -tx1 | tr -d ' \n')" \
            "$(printf %s "$2" | od -An -tx1 | tr -d ' \n')" "${#data}"
        [ -n "$data" ] && printf '\n<data encoding="base64">\n%s</data>' "$(printf %s "$data" | base64 -w0)"
        printf '</item>\n'
    }
    { printf '\x07'; item ssnc pbeg; item ssnc mdst; item core asar Artist; item core minm Title; item ssnc mden
      item ssnc prgr 1000/442000/9000000; item ssnc pfls; item ssnc prsm; item ssnc pend; } >"$work/seeds/session" ||
        fail "could not make a seed"
elif [ "${5:-}" = tap ]; then
    # Rings as the tap writes them: the first byte keeps the ring whole,
    # eight looks at a header whose count and timing go on (or a new stream
    # starts half-way), then a tone.
    ring() {
        perl -e 'my ($step, $restart) = @ARGV; print chr(0);
            for my $i (0 .. 7) { print pack("V16", 0x544d5642, 1, 64, 65536, ($restart && $i >= 4) ? 2 : 0, 48000,
                $step * $i, 2, $step * $i, 1, 1000000 * $i, 0, 0, 0, 0, 0) }
            print pack("f<*", map { 0.5 * sin($_ / 10) } 0 .. 4095)' "$@"
    }
    ring 480 0 >"$work/seeds/steady" && ring 960 1 >"$work/seeds/restarted" || fail "perl could not make a seed"
else
    # A fifth of a second of each, small enough to mutate quickly: a chord in
    # stereo, a tone in mono, and the soundtrack of a video.
    seed() { ffmpeg -v error -nostdin -y "$@" </dev/null || fail "ffmpeg could not make a seed: $*"; }
    stereo=(-f lavfi -i "sine=frequency=440:duration=0.2,aformat=channel_layouts=stereo")
    mono=(-f lavfi -i "sine=frequency=1000:sample_rate=8000:duration=0.2")
    seed "${stereo[@]}" -c:a pcm_s16le "$work/seeds/stereo.wav"
    seed "${mono[@]}" -c:a pcm_f32le "$work/seeds/mono-float.wav"
    seed "${stereo[@]}" -c:a flac "$work/seeds/stereo.flac"
    seed "${mono[@]}" -c:a libmp3lame -b:a 32k "$work/seeds/mono.mp3"
    seed "${stereo[@]}" -c:a aac -b:a 64k "$work/seeds/stereo.m4a"
    seed "${stereo[@]}" -c:a aac -b:a 64k -f adts "$work/seeds/stereo.aac"
    seed "${stereo[@]}" -ar 48000 -c:a libopus -b:a 32k "$work/seeds/stereo.opus"
    seed -f lavfi -i "testsrc=size=32x24:rate=5:duration=0.2" "${stereo[@]}" -c:v libx264 -c:a aac -b:a 64k \
        -shortest "$work/seeds/film.mp4"

fi

# New inputs go to the scratch corpus; an input that crashes the target,
# times out or runs out of memory lands in the regressions folder, to be
# committed with its fix. One that is merely slow on a busy machine is no
# fault, and is not kept.
"$fuzzer" -max_total_time="$seconds" -timeout=20 -report_slow_units=3600 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$regressions/" "$work/corpus" "$work/seeds" 2>"$work/log"
status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$work/log"
if [ $status -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$work/log" >&2
    fail "the fuzzer found a fault; its input is kept in $regressions"
fi
echo "fuzzed for $seconds s from $(ls "$work/seeds" | wc -l) seeds without a fault"
