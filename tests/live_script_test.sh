#!/usr/bin/env bash
# scripts/live.sh run as a user runs it, from a folder of their own: the
# paths it is given are taken from there, whether the files exist yet or
# not and in either form of an option, never from the repository; and the
# meter says where it wrote its snapshot. Shown nowhere, with no sound
# server to hear.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p "$work/user/pictures" "$work/runtime"
cd "$work/user" || fail "no folder of the user's"
# The option as given | where the snapshot must land, from the user's folder.
for row in "--snapshot|shot.png|shot.png" "--snapshot=pictures/shot.png||pictures/shot.png"; do
    IFS='|' read -r option value expected <<<"$row"
    arguments=("$option")
    [ -n "$value" ] && arguments+=("$value")
    XDG_RUNTIME_DIR="$work/runtime" PULSE_SERVER= "$top/scripts/live.sh" --display none --duration 1 "${arguments[@]}" \
        >"$work/build.log" 2>"$work/errors" || fail "live.sh ${arguments[*]}: $(cat "$work/errors")"
    [ -s "$work/user/$expected" ] || fail "live.sh ${arguments[*]} wrote no $work/user/$expected"
    [ -e "$top/$expected" ] && fail "live.sh ${arguments[*]} wrote into the repository: $top/$expected"
    grep -qxF "brisvaldomatics-live: wrote the last frame shown to $work/user/$expected" "$work/errors" ||
        fail "live.sh ${arguments[*]} did not say where the snapshot went: $(cat "$work/errors")"
done
echo "live.sh: snapshots written where the user stands, and said so"
