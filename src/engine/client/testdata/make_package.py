#!/usr/bin/env python3
"""Writes a zip package of a few stored files and prints its checksum as 8 hex digits.

The checksum of a versioned package is CRC-32 (zlib) over the little-endian CRC-32 values of
its file entries, in central-directory order, starting from 0; folder entries do not count.
Usage: make_package.py <output> <seed> [<bytes>]; with bytes, one more entry of that many
random bytes makes the package about as large.
"""
import os
import struct
import sys
import zipfile
import zlib

output, seed = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(output, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
    if len(sys.argv) > 3:
        archive.writestr("data/%s.bin" % seed, os.urandom(int(sys.argv[3])))
    archive.writestr("maps/", b"")
    archive.writestr("maps/%s.bsp" % seed, (seed * 1000).encode())
    archive.writestr("scripts/%s.txt" % seed, b"text of " + seed.encode())
checksum = 0
with zipfile.ZipFile(output) as archive:
    for info in archive.infolist():
        if not info.filename.endswith("/"):
            checksum = zlib.crc32(struct.pack("<I", info.CRC), checksum)
print("%08x" % checksum)
