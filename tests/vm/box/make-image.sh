#!/bin/bash
# Makes the whole box that box_test boots, as a hi-fi box's user has it:
# the userland and kernel of make-base.sh (made once, and again when what
# goes into them changes), with the test's agent, and this build's Debian
# package installed with dpkg -i, as a user installs it; and its initramfs
# (./init), which mounts the box's disk, puts a case's files into it and
# starts the box's systemd.
#   tests/vm/box/make-image.sh BUILD-FOLDER OUT
# Writes OUT/box.ext4, OUT/kernel, OUT/initrd.gz, OUT/brisvaldomatics.deb
# (the package installed) and OUT/install.log (what dpkg -i said), and
# keeps OUT/base/ for the next run.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
# ctest counts this exit code as skipped.
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making the box's userland and installing the package into it need root"
# The space the box's disk has beyond its files.
SPARE_MEGABYTES=400

work=$(mktemp -d)
root=$work/root
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# This build's package, and the packages it depends on by name (the first
# of each choice), which the userland must have for dpkg -i.
(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
    { echo "cpack: $(tail -n 5 "$work/cpack.log")" >&2; exit 1; }
deb=$(echo "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep . | sort -u)
"$here/make-base.sh" "$out/base" $depends

mkdir "$root"
tar -C "$root" -xf "$out/base/rootfs.tar"
cp -a "$out/base/modules/lib/modules" "$root/lib/"
echo box >"$root/etc/hostname"
echo '/dev/vda / ext4 defaults 0 1' >"$root/etc/fstab"
install -m 755 "$here/bvm-agent" "$root/usr/local/sbin/bvm-agent"
install -m 644 "$here/bvm-agent.service" "$root/etc/systemd/system/bvm-agent.service"
ln -s /etc/systemd/system/bvm-agent.service "$root/etc/systemd/system/multi-user.target.wants/bvm-agent.service"
# No timer of Debian's (the package lists' updates, the file systems'
# checks) takes the emulated processor from a test, nor do gettys on the
# consoles a box without logind would have (getty-static).
rm -f "$root"/etc/systemd/system/timers.target.wants/*
ln -s /dev/null "$root/etc/systemd/system/getty-static.service"

cp "$deb" "$root/tmp/brisvaldomatics.deb"
mount -t proc proc "$root/proc"
chroot "$root" dpkg -i /tmp/brisvaldomatics.deb >"$work/install.out" 2>"$work/install.err" ||
    { echo "dpkg -i in the box: $(cat "$work/install.err")" >&2; exit 1; }
umount "$root/proc"
rm "$root/tmp/brisvaldomatics.deb"
size=$(($(du -sm "$root" | cut -f1) + SPARE_MEGABYTES))
mkfs.ext4 -q -F -d "$root" -L box "$work/box.ext4" "${size}M"

cp -a "$out/base/initrd" "$work/initrd"
install -m 755 "$here/init" "$work/initrd/init"
(cd "$work/initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initrd.gz"
mv "$work/box.ext4" "$out/box.ext4"
ln -f "$out/base/kernel" "$out/"
cp "$deb" "$out/brisvaldomatics.deb"
{ echo "standard output:"; cat "$work/install.out"; echo "standard error:"; cat "$work/install.err"; } >"$out/install.log"
echo "box: $out/box.ext4, $(du -m --apparent-size "$out/box.ext4" | cut -f1) MB"
