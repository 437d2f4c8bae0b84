#!/usr/bin/env python3
"""Package checksum of a zip package, computed independently of the engine.

Usage: pak_checksum.py ARCHIVE [PREFIX]
Prints the checksum as 8 lower-case hex digits.

The checksum is the CRC-32 (zip polynomial, starting at 0) of the 4 little-endian bytes of
each counted entry's stored CRC-32, in central-directory order. A symbolic-link entry (Unix
file type 0xA000 in the high 16 bits of the external attributes) has the CRC's top bit
inverted first. Counted are the entries whose names start with PREFIX or are exactly
"DELETED" or "DEPS", that are no folders (name ending in '/'), and whose names are valid.
"""
import struct
import sys
import zipfile
import zlib

ALLOWED = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-/_.+~")


def valid_name(name: bytes) -> bool:
    # Files only (no trailing '/'); no '.' or '/' after '.' or '/', as if a '/' came first.
    if not name:
        return False
    previous = ord("/")
    for byte in name:
        if chr(byte) not in ALLOWED:
            return False
        if byte in b"./" and previous in b"./":
            return False
        previous = byte
    return name[-1:] not in (b".", b"/")


def raw_name(info: zipfile.ZipInfo) -> bytes:
    # zipfile decodes names as cp437 unless the UTF-8 flag is set; undo that for the bytes.
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.filename.encode("cp437")


def checksum(path: str, prefix: bytes) -> int:
    total = 0
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            name = raw_name(info)
            if not (name.startswith(prefix) or name in (b"DELETED", b"DEPS")):
                continue
            if name.endswith(b"/") or not valid_name(name):
                continue
            crc = info.CRC
            if ((info.external_attr >> 16) & 0xF000) == 0xA000:
                crc ^= 0x80000000
            total = zlib.crc32(struct.pack("<I", crc), total)
    return total


if __name__ == "__main__":
    prefix = sys.argv[2].encode() if len(sys.argv) > 2 else b""
    print("%08x" % checksum(sys.argv[1], prefix))
