#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: lintian reports no
# error and no warning. Its copyright file gives every file the project's
# licence and names what the page's module holds of others'. And each
# program's manual page, made from its --help, has the sections a reader
# looks for and every option --help names.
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

# The project's licence as LICENSE has it, word for word, for every file of
# the package, and the parts of emscripten's that the page's module holds.
source=$(cd "$(dirname "$0")/.." && pwd)
copyright="$work/root/usr/share/doc/brisvaldomatics/copyright"
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
# The text of the stand-alone paragraph that starts with this line.
paragraph() { awk -v RS= -v head="$1" 'index($0, head "\n") == 1 {sub(/^[^\n]*\n/, ""); print}' "$copyright"; }
holder=$(sed -n 's/^Copyright (c) [0-9]* //p' "$source/LICENSE")
[ -n "$holder" ] && grep -qE "^Copyright: [0-9]+ $holder\$" "$copyright" || fail "the copyright file does not name $holder"
[ "$(sed -n '/^Files: \*$/,/^$/p' "$copyright" | grep '^License:')" = "License: Expat" ] ||
    fail "the copyright file does not give every file the Expat (MIT) licence"
[ "$(paragraph "License: Expat" | sed 's/^ \.$//' | words)" = "$(sed -n '/^Permission/,$p' "$source/LICENSE" | words)" ] ||
    fail "the copyright file's Expat licence is not LICENSE's"
module=$(sed -n '/^Files: usr\/share\/brisvaldomatics\/page\/brisvaldomatics.js$/,/^$/p' "$copyright")
for part in Emscripten musl LLVM dlmalloc stb_image; do
    grep -q "$part" <<<"$module" || fail "the copyright file does not name $part in the page's module"
done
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
