#!/bin/bash
# Makes what every run's box is made from: Debian's own userland with
# systemd and udev, by mmdebstrap from the archive that this machine's apt
# uses, with a player (MPD), ALSA's tools and the packages named (those our
# package depends on); Debian's kernel with the modules of the devices the
# tests give the box (a display card, the ALSA loopback as the DAC); and
# busybox with the modules its initramfs loads. Nothing is installed on this
# machine.
#   tests/vm/box/make-base.sh BASE [PACKAGE]...
# Writes BASE/rootfs.tar, BASE/modules/, BASE/kernel and BASE/initrd/, and
# does nothing while what would go into them is what went in.
set -euo pipefail
base=$(realpath -m "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)

# What the box has besides the packages named: its init and device
# manager, the player and ALSA's tools the tests drive.
PACKAGES=(systemd systemd-sysv udev kmod alsa-utils mpd "$@")
# The kernel's modules the box loads (udev by the devices' aliases, or a
# test's unit): its disk and file systems, the case's share, the agent's
# port, the display cards and the ALSA loopback that stands for a DAC.
MODULES=(virtio_pci virtio_blk ext4 crc32c_generic 9p 9pnet_virtio virtio_console virtio_gpu bochs snd-aloop)
# What the initramfs loads to mount the disk and the case's share.
INITRD_MODULES=(virtio_pci virtio_blk crc32c_generic ext4 9pnet_virtio 9p)

# The sources and the acquiring options of this machine's apt.
. /etc/os-release
suite=$VERSION_CODENAME
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && sources+=("$file")
done
apt_options=()
while read -r option; do
    apt_options+=("--aptopt=$option")
done < <(apt-config dump Acquire | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ')
kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')

key=$( (cat "$0" "${sources[@]}"; echo "${PACKAGES[*]} $suite $kernel_package ${apt_options[*]}") |
    sha256sum | cut -d' ' -f1)
[ "$(cat "$base/key" 2>/dev/null)" = "$key" ] && exit 0

echo "Making the box's userland and kernel (kept for later runs)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$base"
mkdir -p "$base" "$work/kernel"
# Manual pages and translations are left out, as a box needs none.
mmdebstrap --variant=apt --include="$(echo "${PACKAGES[@]}" | tr ' ' ',')" \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    "${apt_options[@]}" "$suite" "$work/rootfs.tar" "${sources[@]}"
(cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$kernel_package" busybox-static)
dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"
version=$(ls "$work/kernel/lib/modules")
depmod -b "$work/kernel" "$version"
python3 "$here/../extract-vmlinux.py" "$work/kernel/boot/vmlinuz-$version" "$base/kernel"

# The modules with what they need, at their places in TREE, and the
# kernel's indexes of them.
#   copy_modules TREE MODULE...
copy_modules() {
    local tree=$1
    shift
    mkdir -p "$tree/lib/modules/$version"
    for module in "$@"; do
        modprobe -d "$work/kernel" -S "$version" --show-depends "$module"
    done | awk '$1 == "insmod" {print $2}' | sort -u | while read -r file; do
        relative=${file#"$work/kernel"}
        mkdir -p "$tree$(dirname "$relative")"
        cp "$file" "$tree$relative"
    done
    cp "$work/kernel/lib/modules/$version"/modules.{order,builtin,builtin.modinfo} "$tree/lib/modules/$version/"
    depmod -b "$tree" "$version"
}
copy_modules "$base/modules" "${MODULES[@]}"

mkdir -p "$base/initrd"/{bin,dev,proc,sys,root}
cp "$work/busybox/bin/busybox" "$base/initrd/bin/busybox"
copy_modules "$base/initrd" "${INITRD_MODULES[@]}"
mv "$work/rootfs.tar" "$base/rootfs.tar"
echo "$key" >"$base/key"
