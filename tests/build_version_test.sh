#!/usr/bin/env bash
# The build's step that writes the programs' version (cmake/BuildVersion.cmake),
# run as each build runs it, on sources of the test's own: what git describes
# them as, anew after each commit and for changes not committed; the
# project's version outside git, even inside someone else's repository; and
# the header written only when the version changed.
set -uo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/cmake/BuildVersion.cmake"
licence="$(dirname "$script")/../LICENSE"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org \
    GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
header="$work/build_version.h"

# expect SOURCE VERSION ORIGIN: the step run on SOURCE gives that version, from that origin.
expect() {
    cmake -DSOURCE="$1" -DPROJECT_VERSION=7.7.7 -DOUTPUT="$header" -P "$script" >"$work/cmake.log" 2>&1 ||
        fail "the step failed on $1: $(cat "$work/cmake.log")"
    grep -qxF "inline constexpr char kBuildVersion[] = \"$2\";" "$header" ||
        fail "$1: not version $2: $(cat "$header")"
    grep -qF "kBuildVersionOrigin[] = \"$3" "$header" || fail "$1: not from '$3': $(cat "$header")"
}
commit() { git -C "$1" add -A && git -C "$1" commit -qm "$2" || fail "cannot commit in $1"; }

# A release's source, unpacked alone and inside a packager's repository.
mkdir -p "$work/outer/release"
cp "$licence" "$work/outer/release/LICENSE"
expect "$work/outer/release" 7.7.7 "The project's version"
git init -q "$work/outer" && commit "$work/outer" "the packager's"
expect "$work/outer/release" 7.7.7 "The project's version"

# The project's own repository: its tag, each commit after it, and work not committed.
mkdir -p "$work/project"
cp "$licence" "$work/project/LICENSE"
git init -q "$work/project" && commit "$work/project" first
git -C "$work/project" tag v2.0
expect "$work/project" v2.0 "From git describe"
echo more >>"$work/project/LICENSE"
expect "$work/project" v2.0-dirty "From git describe"
commit "$work/project" second
expect "$work/project" "v2.0-1-g$(git -C "$work/project" rev-parse --short HEAD)" "From git describe"

# Unchanged, the header keeps its time: nothing that includes it builds again.
touch -d @0 "$header"
expect "$work/project" "v2.0-1-g$(git -C "$work/project" rev-parse --short HEAD)" "From git describe"
[ "$(stat -c %Y "$header")" = 0 ] || fail "the header was written again though the version had not changed"
echo "BuildVersion.cmake: git's description after each commit, the project's version outside git, rewritten only on a change"
