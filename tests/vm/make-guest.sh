#!/bin/bash
# Makes the virtual machine in which the tests see the meter on a display
# without a desktop: Debian's own kernel for ARCH (amd64 or arm64) and a small
# initramfs of busybox, the kernel's display and 9p modules and our /init,
# which shares the host's files read-only and runs a test's script. The
# packages are downloaded, never installed. Writes OUT/kernel, OUT/initrd.gz
# and OUT/kernel-version; does nothing if they are there for the current kernel.
set -euo pipefail
ARCH=$1
OUT=$(realpath -m "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
# The display devices the tests give the machine, the bus they sit on, a
# card that only renders (vgem, loaded by a test's script), and the file
# system that shares the host's files.
MODULES=(virtio_pci virtio_mmio virtio_gpu bochs vgem 9p 9pnet_virtio)

package=$(apt-cache depends "linux-image-$ARCH:$ARCH" | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
package=${package%:*}
if [ -z "$package" ]; then
    echo "make-guest.sh: no kernel package for $ARCH (apt-get update, and dpkg --add-architecture $ARCH?)" >&2
    exit 1
fi
if [ -f "$OUT/initrd.gz" ] && [ "$(cat "$OUT/package" 2>/dev/null)" = "$package" ] &&
    [ "$OUT/initrd.gz" -nt "$HERE/init" ] && [ "$OUT/initrd.gz" -nt "$0" ]; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download -qq "$package:$ARCH" "busybox-static:$ARCH" 2>/dev/null
dpkg-deb -x linux-image-*.deb kernel
dpkg-deb -x busybox-static_*.deb busybox
version=$(ls kernel/lib/modules)
depmod -b kernel "$version"

tree=$work/tree
mkdir -p "$tree"/{bin,dev,proc,sys,host} "$tree/lib/modules/$version"
cp busybox/bin/busybox "$tree/bin/busybox"
install -m 755 "$HERE/init" "$tree/init"
for module in "${MODULES[@]}"; do
    modprobe -d kernel -S "$version" --show-depends "$module"
done | awk '$1 == "insmod" {print $2}' | sort -u | while read -r file; do
    relative=${file#"$work/kernel"}
    mkdir -p "$tree$(dirname "$relative")"
    cp "$file" "$tree$relative"
done
cp kernel/lib/modules/"$version"/modules.{order,builtin,builtin.modinfo} "$tree/lib/modules/$version/"
depmod -b "$tree" "$version"

mkdir -p "$OUT"
(cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) > "$OUT/initrd.gz.new"
if [ "$ARCH" = amd64 ]; then
    # The x86 kernel is compressed; QEMU boots the bare ELF inside it (the
    # kernel's PVH entry) seconds sooner under emulation.
    python3 "$HERE/extract-vmlinux.py" kernel/boot/vmlinuz-"$version" "$OUT/kernel"
else
    cp kernel/boot/vmlinuz-"$version" "$OUT/kernel"
fi
echo "$package" > "$OUT/package"
mv "$OUT/initrd.gz.new" "$OUT/initrd.gz"
