#!/usr/bin/python3
"""Writes KTX version 1 test textures.

Block-compressed levels are taken from DDS files (as nvcompress writes them), RGBA8 levels from
images that Pillow can read (one level each). Six inputs make a cube map, faces in the order
+X, -X, +Y, -Y, +Z, -Z. --swap writes every 32-bit value in the opposite byte order, as a
big-endian writer would; --set, --endianness and --cut make broken variants.

    make_ktx.py OUT INPUT [INPUT ...] [--swap] [--kv KEY=VALUE] [--set FIELD=VALUE] [--cut N]
"""

import argparse
import struct
import sys

IDENTIFIER = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])
FIELDS = ["glType", "glTypeSize", "glFormat", "glInternalFormat", "glBaseInternalFormat",
          "pixelWidth", "pixelHeight", "pixelDepth", "numberOfArrayElements", "numberOfFaces",
          "numberOfMipmapLevels", "bytesOfKeyValueData"]

GL_UNSIGNED_BYTE = 0x1401
GL_RED, GL_RGB, GL_RGBA, GL_RG = 0x1903, 0x1907, 0x1908, 0x8227
GL_RGBA8 = 0x8058
# DDS four-character code: (glInternalFormat, glBaseInternalFormat, block bytes)
DDS_FORMATS = {
    b"DXT1": (0x83F0, GL_RGB, 8),
    b"DXT3": (0x83F2, GL_RGBA, 16),
    b"DXT5": (0x83F3, GL_RGBA, 16),
    b"ATI1": (0x8DBB, GL_RED, 8),
    b"BC4U": (0x8DBB, GL_RED, 8),
    b"ATI2": (0x8DBD, GL_RG, 16),
    b"BC5U": (0x8DBD, GL_RG, 16),
}


def read_dds(path):
    """(header fields, list of level byte strings) of a block-compressed DDS file."""
    data = open(path, "rb").read()
    if data[:4] != b"DDS " or len(data) < 128:
        sys.exit(f"{path}: not a DDS file")
    height, width = struct.unpack_from("<II", data, 12)
    flags = struct.unpack_from("<I", data, 8)[0]
    count = struct.unpack_from("<I", data, 28)[0] if flags & 0x20000 else 1
    fourcc = data[84:88]
    if fourcc not in DDS_FORMATS:
        sys.exit(f"{path}: four-character code {fourcc!r} has no KTX format here")
    internal, base, block = DDS_FORMATS[fourcc]
    levels, offset, w, h = [], 128, width, height
    for _ in range(max(count, 1)):
        size = ((w + 3) // 4) * ((h + 3) // 4) * block
        levels.append(data[offset:offset + size])
        offset += size
        w, h = max(w // 2, 1), max(h // 2, 1)
    fields = dict(glType=0, glTypeSize=1, glFormat=0, glInternalFormat=internal,
                  glBaseInternalFormat=base, pixelWidth=width, pixelHeight=height)
    return fields, levels


def read_rgba(path):
    from PIL import Image
    image = Image.open(path).convert("RGBA")
    fields = dict(glType=GL_UNSIGNED_BYTE, glTypeSize=1, glFormat=GL_RGBA, glInternalFormat=GL_RGBA8,
                  glBaseInternalFormat=GL_RGBA, pixelWidth=image.width, pixelHeight=image.height)
    return fields, [image.tobytes()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--swap", action="store_true")
    parser.add_argument("--kv", action="append", default=[], help="a key/value pair to store")
    parser.add_argument("--set", action="append", default=[], help="FIELD=VALUE written in place of the true value")
    parser.add_argument("--endianness", type=lambda text: int(text, 0), default=0x04030201)
    parser.add_argument("--cut", type=int, default=0, help="bytes to leave off the end")
    args = parser.parse_args()

    if len(args.inputs) not in (1, 6):
        sys.exit("give one input, or six cube faces")
    faces = [read_dds(path) if path.lower().endswith(".dds") else read_rgba(path) for path in args.inputs]
    fields = dict(faces[0][0])
    if any(face[0] != fields or len(face[1]) != len(faces[0][1]) for face in faces):
        sys.exit("the faces differ in format, size or level count")

    order = ">" if args.swap else "<"
    key_values = b""
    for pair in args.kv:
        key, _, value = pair.partition("=")
        entry = key.encode() + b"\0" + value.encode() + b"\0"
        key_values += struct.pack(order + "I", len(entry)) + entry + b"\0" * (-len(entry) % 4)

    fields.update(pixelDepth=0, numberOfArrayElements=0, numberOfFaces=len(faces),
                  numberOfMipmapLevels=len(faces[0][1]), bytesOfKeyValueData=len(key_values))
    for assignment in args.set:
        name, _, value = assignment.partition("=")
        if name not in FIELDS:
            sys.exit(f"unknown field {name}")
        fields[name] = int(value, 0) & 0xFFFFFFFF

    out = bytearray(IDENTIFIER)
    out += struct.pack(order + "I", args.endianness)
    out += struct.pack(order + "12I", *(fields[name] for name in FIELDS))
    out += key_values
    for level in range(len(faces[0][1])):
        size = len(faces[0][1][level])
        out += struct.pack(order + "I", size)
        for face in faces:
            out += face[1][level] + b"\0" * (-size % 4)
    if args.cut:
        del out[-args.cut:]
    open(args.out, "wb").write(out)


if __name__ == "__main__":
    main()
