#!/usr/bin/python3
"""extract-vmlinux.py VMLINUZ OUT: the bare ELF kernel inside Debian's x86
vmlinuz, whose payload is an xz stream after the decompressor's code."""
import lzma
import sys

XZ_MAGIC = b"\xfd7zXZ\x00"
ELF_MAGIC = b"\x7fELF"

image = open(sys.argv[1], "rb").read()
start = image.find(XZ_MAGIC)
while start >= 0:
    try:
        kernel = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(image[start:])
        if kernel.startswith(ELF_MAGIC):
            open(sys.argv[2], "wb").write(kernel)
            sys.exit(0)
    except lzma.LZMAError:
        pass
    start = image.find(XZ_MAGIC, start + 1)
sys.exit(f"{sys.argv[1]}: no compressed ELF kernel inside")
