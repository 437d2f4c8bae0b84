#!/usr/bin/python3
"""Writes MD3 model files, and copies of them with header fields rewritten.

    md3_tool.py build [key=value ...] > out.md3
    md3_tool.py patch [field=value ...] < in.md3 > out.md3

build writes a model of one surface from the MD3 layout (little-endian, version 15):
  frames=N verts=N triangles=N tags=a,b surface=NAME shader=NAME normal=N x=N y=N z=N
Each vertex gets the position (x + i, y, z) in file units (1/64) and the packed normal;
triangle t uses the vertices t, t + 1, t + 2 (modulo the count). Tag k of frame f has the
origin (f, k, 0) and the identity axes.

patch rewrites 32-bit fields: the header's (version, numFrames, numTags, numSurfaces,
ofsFrames, ofsTags, ofsSurfaces, ofsEnd), the first surface's as s0.numFrames and so on
(numVerts, numTriangles, ofsTriangles, ofsShaders, ofsSt, ofsXyzNormals, ofsEnd), the first
triangle's first index as tri0, and truncate=N keeps the first N bytes.
"""

import struct
import sys

HEADER_OFFSETS = {"version": 4, "numFrames": 76, "numTags": 80, "numSurfaces": 84,
                  "ofsFrames": 92, "ofsTags": 96, "ofsSurfaces": 100, "ofsEnd": 104}
SURFACE_OFFSETS = {"numFrames": 72, "numShaders": 76, "numVerts": 80, "numTriangles": 84,
                   "ofsTriangles": 88, "ofsShaders": 92, "ofsSt": 96, "ofsXyzNormals": 100, "ofsEnd": 104}


def name64(text):
    return text.encode("latin-1")[:64].ljust(64, b"\0")


def build(options):
    frames = int(options.get("frames", 1))
    verts = int(options.get("verts", 3))
    triangles = int(options.get("triangles", 1))
    tags = [t for t in options.get("tags", "").split(",") if t]
    normal = int(options.get("normal", 0))
    x, y, z = (int(options.get(k, 0)) for k in ("x", "y", "z"))

    frame_bytes = b"".join(struct.pack("<10f", -1, -1, -1, 1, 1, 1, 0, 0, 0, 2) + name64("")[:16]
                           for _ in range(frames))
    tag_bytes = b"".join(name64(tag) + struct.pack("<12f", f, k, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1)
                         for f in range(frames) for k, tag in enumerate(tags))

    shader = name64(options.get("shader", "textures/test/md3")) + struct.pack("<i", 0)
    tris = b"".join(struct.pack("<3i", t % verts, (t + 1) % verts, (t + 2) % verts) for t in range(triangles))
    st = b"".join(struct.pack("<2f", i / max(verts, 1), (i % 2) * 1.0) for i in range(verts))
    xyz = b"".join(struct.pack("<3hH", x + i, y, z, normal)
                   for _ in range(frames) for i in range(verts))
    ofs_shaders = 108
    ofs_triangles = ofs_shaders + len(shader)
    ofs_st = ofs_triangles + len(tris)
    ofs_xyz = ofs_st + len(st)
    ofs_end = ofs_xyz + len(xyz)
    surface = (b"IDP3" + name64(options.get("surface", "body")) +
               struct.pack("<10i", 0, frames, 1, verts, triangles, ofs_triangles, ofs_shaders, ofs_st, ofs_xyz, ofs_end)
               + shader + tris + st + xyz)

    ofs_frames = 108
    ofs_tags = ofs_frames + len(frame_bytes)
    ofs_surfaces = ofs_tags + len(tag_bytes)
    end = ofs_surfaces + len(surface)
    header = (b"IDP3" + struct.pack("<i", 15) + name64("test") +
              struct.pack("<9i", 0, frames, len(tags), 1, 0, ofs_frames, ofs_tags, ofs_surfaces, end))
    return header + frame_bytes + tag_bytes + surface


def patch(data, assignments):
    data = bytearray(data)
    surface = struct.unpack_from("<i", data, 100)[0]
    for field, value in assignments.items():
        if field == "truncate":
            data = data[:int(value)]
        elif field == "tri0":
            ofs = struct.unpack_from("<i", data, surface + 88)[0]
            struct.pack_into("<i", data, surface + ofs, int(value))
        elif field.startswith("s0."):
            struct.pack_into("<i", data, surface + SURFACE_OFFSETS[field[3:]], int(value))
        else:
            struct.pack_into("<i", data, HEADER_OFFSETS[field], int(value))
    return bytes(data)


def main():
    command = sys.argv[1]
    options = dict(arg.split("=", 1) for arg in sys.argv[2:])
    if command == "build":
        sys.stdout.buffer.write(build(options))
    elif command == "patch":
        sys.stdout.buffer.write(patch(sys.stdin.buffer.read(), options))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
