#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: lintian reports no
# error and no warning. And each program's manual page, made from its
# --help, has the sections a reader looks for and every option --help names.
# The programs of a build for another processor run under its emulator.
#   tests/package_lintian_test.sh BUILD-FOLDER [EMULATOR]
set -uo pipefail
build=$1
emulator=${2:-}
fail() { echo "FAILED: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -n 5 "$work/cpack.log")"
deb=$(echo "$work"/package/*.deb)
[ -f "$deb" ] || fail "cpack made no package: $(ls "$work/package")"

# Root or not, as a packager runs it; lintian only remarks on root.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.log")"

dpkg-deb -x "$deb" "$work/root"
for program in brisvaldomatics-live brisvaldomatics-preview; do
    page="$work/root/usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || fail "no manual page for $program"
    text=$(MANWIDTH=200 man --warnings -l "$page" 2>"$work/man.log" | col -b) || fail "man cannot show $page"
    [ -s "$work/man.log" ] && fail "man warns about $program's page: $(cat "$work/man.log")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "$program's page has no $section section"
    done
    # The options of the packaged program, each at the head of an entry of the OPTIONS section.
    help=$($emulator "$work/root/usr/bin/$program" --help) || fail "$program --help failed"
    options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text")
    count=0
    for option in $(grep -oE '^  --[a-z-]+' <<<"$help"); do
        grep -qE "^ +$option( |$)" <<<"$options" || fail "$program's page lacks $option: $options"
        count=$((count + 1))
    done
    [ $count -gt 0 ] || fail "no options found in $program --help"
    echo "$program: a manual page of every section, with all $count options of --help"
done
echo "lintian: no error, no warning"
