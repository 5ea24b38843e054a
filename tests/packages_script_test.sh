#!/usr/bin/env bash
# The scripts' check of what is installed, against this machine's own
# package database: a package named plainly is this machine's architecture's
# (or for all), one named with an architecture is that one's, and copies of
# it for other architectures (the ARM builds' multi-arch libraries) change
# neither answer.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/packages.sh"
fail() { echo "FAILED: $*" >&2; exit 1; }

native=$(dpkg --print-architecture)
database=$(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Status}\n')
# A few packages of each kind the database holds: for all architectures;
# of another architecture beside this machine's copy; of another alone.
some() {
    awk -v n="$native" -v kind="$1" '$3 == "installed" { arch[$1] = arch[$1] " " $2 }
        END { for (p in arch) {
            mine = arch[p] ~ (" " n "( |$)"); split(arch[p], a, " ")
            for (i in a) if (a[i] != n && a[i] != "all") foreign = a[i]; else foreign = ""
            if (kind == "all" && arch[p] == " all") print p
            if (kind == "beside" && mine && foreign != "") print p ":" foreign
            if (kind == "alone" && !mine && foreign != "") print p ":" foreign
        } }' <<<"$database" | sort | head -n 5
}
for_all=$(some all)
beside=$(some beside)
alone=$(some alone)

for package in dpkg "dpkg:$native" $for_all $beside $alone; do
    package_installed "$package" || fail "$package is installed but not seen"
done
for qualified in $beside; do
    package_installed "${qualified%%:*}" || fail "${qualified%%:*} is installed beside $qualified but not seen"
done
for package in no-such-package-here dpkg:no-such-architecture; do
    package_installed "$package" && fail "$package is seen installed"
done
for qualified in $alone; do
    package_installed "${qualified%%:*}" && fail "${qualified%%:*} is seen installed for this machine, but only $qualified is"
done
echo "package checks: dpkg; for all:" $for_all"; beside this machine's:" $beside"; of another architecture alone:" $alone
