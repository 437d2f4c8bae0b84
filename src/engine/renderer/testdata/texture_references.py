#!/usr/bin/python3
"""References for the texture upload tests, written from the file formats and the maths.

    texture_references.py decode-pak PAK INDEX
        Decodes every JPEG and TGA of a package with Pillow and writes one line per image:
        path, width, height, CRC-32 of its RGBA bytes (top row first), 1 when some alpha is
        below 255, else 0; tab-separated.
    texture_references.py resample IMAGE WIDTH HEIGHT OUT
        Scales Pillow's RGBA decoding of IMAGE as the renderer's resampler is described: each
        destination texel is the truncated mean of four source texels, columns picked at a
        quarter and three quarters of a 16.16 fixed-point step, rows at a quarter and three
        quarters of the row ratio.
    texture_references.py dxt1-decode DDS PREFIX
        Decodes every level of a DXT1 DDS file from the block format into PREFIX<level>.rgba.
    texture_references.py bc5-to-dxt5 DDS OUT
        The blocks of every level of a BC5 DDS file as DXT5 blocks: red's block kept as the
        alpha block, green's values re-encoded as a colour block in green with red full.
    texture_references.py ktx-info KTX...
        Prints, a line for each KTX version 1 file, its glInternalFormat, pixel width, height
        and depth, face and level counts and the CRC-32 of the first face of level 0,
        blank-separated.
"""

import io
import struct
import sys
import zipfile
import zlib

import numpy as np
from PIL import Image


def decode_pak(pak, index):
    with zipfile.ZipFile(pak) as archive, open(index, "w") as out:
        for info in archive.infolist():
            name = info.filename
            if not name.lower().endswith((".jpg", ".tga")):
                continue
            image = Image.open(io.BytesIO(archive.read(info)))
            rgba = image.convert("RGBA").tobytes()
            translucent = 1 if min(rgba[3::4]) < 255 else 0
            out.write(f"{name}\t{image.width}\t{image.height}\t{zlib.crc32(rgba)}\t{translucent}\n")


def resample(source, width, height, out):
    image = np.asarray(Image.open(source).convert("RGBA"), dtype=np.uint32)
    source_height, source_width = image.shape[:2]
    step = source_width * 65536 // width
    columns = np.arange(width, dtype=np.int64)
    column1 = (step // 4 + step * columns) >> 16
    column2 = (3 * (step // 4) + step * columns) >> 16
    rows = np.arange(height, dtype=np.float64)
    row1 = (source_height / height * (rows + 0.25)).astype(np.int64)
    row2 = (source_height / height * (rows + 0.75)).astype(np.int64)
    total = (image[row1][:, column1] + image[row1][:, column2] + image[row2][:, column1]
             + image[row2][:, column2])
    (total >> 2).astype(np.uint8).tofile(out)


def dds_levels(path):
    """(width, height, bytes) of every level of a block-compressed DDS file."""
    data = open(path, "rb").read()
    height, width = struct.unpack("<II", data[12:20])
    count = max(struct.unpack("<I", data[28:32])[0], 1)
    block = 8 if data[84:88] in (b"DXT1", b"ATI1", b"BC4U") else 16
    levels, offset = [], 128
    for _ in range(count):
        size = ((width + 3) // 4) * ((height + 3) // 4) * block
        levels.append((width, height, data[offset:offset + size]))
        offset += size
        width, height = max(width // 2, 1), max(height // 2, 1)
    return levels


def expand(value, bits):
    return (value << (8 - bits)) | (value >> (2 * bits - 8))


def dxt1_decode(path, prefix):
    for level, (width, height, blocks) in enumerate(dds_levels(path)):
        out = np.zeros((((height + 3) // 4) * 4, ((width + 3) // 4) * 4, 4), np.uint8)
        for b in range(len(blocks) // 8):
            c0, c1, indexes = struct.unpack("<HHI", blocks[8 * b:8 * b + 8])
            ends = [np.array([expand(c >> 11, 5), expand((c >> 5) & 63, 6), expand(c & 31, 5)], np.int32)
                    for c in (c0, c1)]
            if c0 > c1:
                palette = [ends[0], ends[1], (2 * ends[0] + ends[1]) // 3, (ends[0] + 2 * ends[1]) // 3]
            else:
                palette = [ends[0], ends[1], (ends[0] + ends[1]) // 2, np.zeros(3, np.int32)]
            by, bx = divmod(b, (width + 3) // 4)
            for i in range(16):
                colour = palette[(indexes >> (2 * i)) & 3]
                out[by * 4 + i // 4, bx * 4 + i % 4] = [*colour, 255]
        out[:height, :width].tofile(f"{prefix}{level}.rgba")


def rgtc1_values(block):
    e0, e1 = block[0], block[1]
    if e0 > e1:
        palette = [e0, e1] + [((7 - i) * e0 + i * e1) // 7 for i in range(1, 7)]
    else:
        palette = [e0, e1] + [((5 - i) * e0 + i * e1) // 5 for i in range(1, 5)] + [0, 255]
    bits = int.from_bytes(block[2:8], "little")
    return [palette[(bits >> (3 * i)) & 7] for i in range(16)]


def widen(value):
    return value | (value >> 6)


def green_block(values):
    low, high = min(values), max(values)
    inset = (high - low) >> 3
    lo, hi = (low + inset) & ~3, (high - inset) & ~3
    if lo == hi:
        if lo == 252:
            lo, hi = 248, 255
        else:
            hi = widen(lo + 4)
    else:
        hi = widen(hi)
    lo_wide = widen(lo)
    indexes = 0
    for i, v in enumerate(values):
        # The thresholds as fractions, compared exactly.
        if 2 * v > hi + lo_wide:
            index = 0 if 6 * v > 5 * hi + lo_wide else 2
        else:
            index = 3 if 6 * v > hi + 5 * lo_wide else 1
        indexes |= index << (2 * i)
    return struct.pack("<HHI", (31 << 11) | ((hi >> 2) << 5), (31 << 11) | ((lo >> 2) << 5), indexes)


def bc5_to_dxt5(path, out):
    with open(out, "wb") as file:
        for _, _, blocks in dds_levels(path):
            for b in range(0, len(blocks), 16):
                file.write(blocks[b:b + 8] + green_block(rgtc1_values(blocks[b + 8:b + 16])))


def ktx_info(path):
    data = open(path, "rb").read()
    if data[:12] != bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A]):
        sys.exit(f"{path} is not a KTX file")
    fields = struct.unpack("<13I", data[12:64])
    internal_format, width, height, depth, faces, levels, key_values = (
        fields[4], fields[6], fields[7], fields[8], fields[10], fields[11], fields[12])
    offset = 64 + key_values
    size = struct.unpack("<I", data[offset:offset + 4])[0]
    level0 = data[offset + 4:offset + 4 + size]
    print(internal_format, width, height, depth, faces, levels, zlib.crc32(level0))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "decode-pak":
        decode_pak(sys.argv[2], sys.argv[3])
    elif command == "resample":
        resample(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif command == "dxt1-decode":
        dxt1_decode(sys.argv[2], sys.argv[3])
    elif command == "ktx-info":
        for path in sys.argv[2:]:
            ktx_info(path)
    elif command == "bc5-to-dxt5":
        bc5_to_dxt5(sys.argv[2], sys.argv[3])
    else:
        sys.exit(f"unknown command {command}")
