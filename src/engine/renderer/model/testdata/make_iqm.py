#!/usr/bin/env python3
"""Writes small IQM files (version 2) for the loader's tests, from the format's layout alone.

    make_iqm.py <variant>            the file of the variant on stdout
    make_iqm.py reference <variant>  what a loader must make of its joints and poses:
                                     "joint k rx ry rz rw tx ty tz s" (absolute bind pose)
                                     "pose f p c0 ... c9" (decoded channels)
    make_iqm.py list                 the variant names

The base model: 4 vertices, 2 triangles, one mesh "Body" with material "skin", a chain of
three joints root -> mid -> tip, three poses, one looping animation "run" of 10 frames at
15.5 frames per second, per-frame bounds.
"""

import math
import struct
import sys

MAGIC = b"INTERQUAKEMODEL\0"
HEADER_SIZE = 124
POSITION, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES, BLENDWEIGHTS, COLOR = range(7)
BYTE, UBYTE, INT, UINT, FLOAT = 0, 1, 4, 5, 7


def base():
    return {
        "positions": [(0, 0, 0), (4, 0, 0), (4, 8, 0), (0, 8, -2)],
        "texcoords": [(0, 0), (1, 0), (1, 1), (0, 1)],
        "normals": [(0, 0, 1), (0, 0, 1), (0, 1, 0), (1, 0, 0)],
        "tangents": [(1, 0, 0, 1), (1, 0, 0, -1), (0, 0, 1, 1), (0, 1, 0, 1)],
        "blendindexes": [(0, 0, 0, 0), (1, 0, 0, 0), (1, 2, 0, 0), (2, 1, 0, 0)],
        "blendweights": [(255, 0, 0, 0), (255, 0, 0, 0), (0, 128, 0, 0), (10, 100, 100, 50)],
        "colors": None,
        # (type, format, size); None values take the type's layout
        "arrays": [POSITION, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES, BLENDWEIGHTS],
        "array_format": {},
        "array_size": {},
        "triangles": [(0, 1, 2), (0, 2, 3)],
        # name, material, first_vertex, num_vertexes, first_triangle, num_triangles
        "meshes": [["Body", "skin", 0, 4, 0, 2]],
        # name, parent, translate, rotate (x y z w), scale
        "joints": [
            ["root", -1, (1, 2, 3), (0, 0, 0.38268343, 0.92387953), (2, 2, 2)],
            ["mid", 0, (0, 4, 0), (0.5, 0.5, 0.5, 0.5), (1, 1, 1)],
            ["tip", 1, (2, 0, 1), (0, 0.70710678, 0, 0.70710678), (0.5, 0.5, 0.5)],
        ],
        # parent, mask, channel offsets, channel scales
        "poses": [
            [-1, 0x3FF, [0, 0, 0, 0, 0, 0, 1, 1, 1, 1], [0.01, 0.02, 0.03, 1 / 65535, 1 / 65535, 1 / 65535, -1 / 65535, 0.00001, 0.00001, 0.00001]],
            [0, 0x079, [1, 2, 3, 0, 0, 0, 1, 1, 1, 1], [0.5, 0, 0, 1 / 65535, 1 / 65535, 1 / 65535, -1 / 65535, 0, 0, 0]],
            [1, 0x001, [-1, 0, 0, 0, 0, 0, 1, 1, 1, 1], [0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
        ],
        # name, first_frame, num_frames, framerate, flags
        "anims": [["run", 0, 10, 15.5, 1]],
        "num_frames": 10,
        "bounds": True,
        "overrides": {},  # header fields written over the computed ones
        "patches": [],  # (offset from the end of the header, packed bytes)
        "truncate": None,
        "magic": MAGIC,
    }


ARRAY_LAYOUT = {
    POSITION: (FLOAT, 3, "positions"),
    TEXCOORD: (FLOAT, 2, "texcoords"),
    NORMAL: (FLOAT, 3, "normals"),
    TANGENT: (FLOAT, 4, "tangents"),
    BLENDINDEXES: (UBYTE, 4, "blendindexes"),
    BLENDWEIGHTS: (UBYTE, 4, "blendweights"),
    COLOR: (UBYTE, 4, "colors"),
}
FORMAT_CODE = {BYTE: "b", UBYTE: "B", INT: "i", UINT: "I", FLOAT: "f"}


def frame_value(frame, pose, channel):
    """The 16-bit value stored for an animated channel."""
    return (frame * 977 + pose * 131 + channel * 4099 + 1234) % 65536


def build(m):
    text = b"\0"
    offsets = {}

    def name(s):
        nonlocal text
        if s is None:
            return 0
        if isinstance(s, int):
            return s
        if s not in offsets:
            offsets[s] = len(text)
            text += s.encode() + b"\0"
        return offsets[s]

    meshes = [(name(n), name(mat), fv, nv, ft, nt) for n, mat, fv, nv, ft, nt in m["meshes"]]
    joints = [(name(n), p, t, r, s) for n, p, t, r, s in m["joints"]]
    anims = [(name(n), ff, nf, fr, fl) for n, ff, nf, fr, fl in m["anims"]]
    num_vertexes = len(m["positions"])

    body = bytearray()

    def place(data, align=4):
        while (HEADER_SIZE + len(body)) % align:
            body.append(0)
        offset = HEADER_SIZE + len(body)
        body.extend(data)
        return offset

    ofs_text = place(text, 1)
    array_records = []
    for kind in m["arrays"]:
        fmt, size, field = ARRAY_LAYOUT[kind]
        fmt = m["array_format"].get(kind, fmt)
        size = m["array_size"].get(kind, size)
        values = m[field] if m[field] is not None else [(255, 255, 255, 255)] * num_vertexes
        data = b"".join(struct.pack("<%d%s" % (size, FORMAT_CODE[fmt]), *(list(v) + [0] * 4)[:size]) for v in values)
        array_records.append((kind, 0, fmt, size, place(data)))
    ofs_vertexarrays = place(b"".join(struct.pack("<5I", *r) for r in array_records))
    ofs_triangles = place(b"".join(struct.pack("<3I", *t) for t in m["triangles"]))
    ofs_meshes = place(b"".join(struct.pack("<6I", *r) for r in meshes))
    ofs_joints = place(b"".join(struct.pack("<Ii3f4f3f", n, p, *t, *r, *s) for n, p, t, r, s in joints)) if joints else 0
    poses = m["poses"]
    ofs_poses = place(b"".join(struct.pack("<iI10f10f", p, mask, *o, *s) for p, mask, o, s in poses)) if poses else 0
    ofs_anims = place(b"".join(struct.pack("<3IfI", *a) for a in anims)) if anims else 0
    frames = bytearray()
    for f in range(m["num_frames"]):
        for p, (_, mask, _, _) in enumerate(poses):
            for c in range(10):
                if mask & (1 << c):
                    frames += struct.pack("<H", frame_value(f, p, c))
    ofs_frames = place(bytes(frames), 2) if frames else 0
    ofs_bounds = 0
    if m["bounds"]:
        ofs_bounds = place(b"".join(struct.pack("<8f", -f, -2 * f, -3, f, 2 * f, 3 + f, 0, 0) for f in range(m["num_frames"])))

    fields = {
        "version": 2, "filesize": HEADER_SIZE + len(body), "flags": 0,
        "num_text": len(text), "ofs_text": ofs_text,
        "num_meshes": len(meshes), "ofs_meshes": ofs_meshes,
        "num_vertexarrays": len(array_records), "num_vertexes": num_vertexes, "ofs_vertexarrays": ofs_vertexarrays,
        "num_triangles": len(m["triangles"]), "ofs_triangles": ofs_triangles, "ofs_adjacency": 0,
        "num_joints": len(joints), "ofs_joints": ofs_joints,
        "num_poses": len(poses), "ofs_poses": ofs_poses,
        "num_anims": len(anims), "ofs_anims": ofs_anims,
        "num_frames": m["num_frames"], "num_framechannels": 0, "ofs_frames": ofs_frames, "ofs_bounds": ofs_bounds,
        "num_comment": 0, "ofs_comment": 0, "num_extensions": 0, "ofs_extensions": 0,
    }
    for key, value in m["overrides"].items():
        fields[key] = value(fields) if callable(value) else value
    order = ["version", "filesize", "flags", "num_text", "ofs_text", "num_meshes", "ofs_meshes",
             "num_vertexarrays", "num_vertexes", "ofs_vertexarrays", "num_triangles", "ofs_triangles",
             "ofs_adjacency", "num_joints", "ofs_joints", "num_poses", "ofs_poses", "num_anims", "ofs_anims",
             "num_frames", "num_framechannels", "ofs_frames", "ofs_bounds", "num_comment", "ofs_comment",
             "num_extensions", "ofs_extensions"]
    header = m["magic"] + b"".join(struct.pack("<I", fields[k] & 0xFFFFFFFF) for k in order)
    out = bytearray(header + body)
    if m["truncate"] is not None:
        out = out[: m["truncate"]]
    return bytes(out)


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def qrotate(q, v):
    conj = (-q[0], -q[1], -q[2], q[3])
    r = qmul(qmul(q, (v[0], v[1], v[2], 0.0)), conj)
    return r[:3]


def reference(m):
    lines = []
    absolute = []
    for k, (_, parent, t, r, s) in enumerate(m["joints"]):
        if parent < 0:
            rot, trans, scale = tuple(r), tuple(t), s[0]
        else:
            prot, ptrans, pscale = absolute[parent]
            rot = qmul(prot, r)
            rotated = qrotate(prot, t)
            trans = tuple(ptrans[i] + pscale * rotated[i] for i in range(3))
            scale = pscale * s[0]
        absolute.append((rot, trans, scale))
        lines.append("joint %d %s" % (k, " ".join("%.9g" % x for x in (*rot, *trans, scale))))
    for f in range(m["num_frames"]):
        for p, (_, mask, offsets, scales) in enumerate(m["poses"]):
            channels = [offsets[c] + (frame_value(f, p, c) * scales[c] if mask & (1 << c) else 0) for c in range(10)]
            lines.append("pose %d %d %s" % (f, p, " ".join("%.9g" % x for x in channels)))
    return "\n".join(lines) + "\n"


def set_(key, value):
    def change(m):
        m[key] = value
    return change


def override(**fields):
    def change(m):
        m["overrides"].update(fields)
    return change


def edit(fn):
    return fn


def joint_field(index, field, value):
    def change(m):
        m["joints"][index][field] = value
    return change


VARIANTS = {
    "base": [],
    "short": [set_("truncate", 100)],
    "magic": [set_("magic", b"INTERQUAKEMODEX\0")],
    "version1": [override(version=1)],
    "filesize_plus1": [override(filesize=lambda f: f["filesize"] + 1)],
    "no_arrays": [override(num_vertexarrays=0)],
    "arrays_negative_offset": [override(ofs_vertexarrays=-8)],
    "arrays_behind_end": [override(ofs_vertexarrays=lambda f: f["filesize"] + 1)],
    "arrays_exceeding_end": [override(ofs_vertexarrays=lambda f: f["filesize"] - 20)],
    "array_size5": [edit(lambda m: m["array_size"].update({TEXCOORD: 5}))],
    "float_blendindexes": [edit(lambda m: m["array_format"].update({BLENDINDEXES: FLOAT}))],
    "triangle_index_at_count": [set_("triangles", [(0, 1, 2), (0, 2, 4)])],
    "mesh_past_vertices": [set_("meshes", [["Body", "skin", 1, 4, 0, 2]])],
    "joint_parent_minus2": [joint_field(1, 1, -2)],
    "joint_scale_close": [joint_field(2, 4, (1.0, 1.5, 1.9))],
    "joint_scale_apart": [joint_field(2, 4, (1.0, 2.0, 2.0))],
    "anim_no_frames": [set_("anims", [["run", 0, 0, 15.5, 1]])],
    "joint_own_parent": [joint_field(1, 1, 1)],
    "pose_scale_apart": [edit(lambda m: m["poses"][2].__setitem__(2, [-1, 0, 0, 0, 0, 0, 1, 1, 3, 1]))],
    "no_weights": [set_("arrays", [POSITION, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES])],
    "tangents_first": [set_("arrays", [POSITION, TANGENT, TEXCOORD, BLENDINDEXES, BLENDWEIGHTS, NORMAL])],
    "mesh_unnamed": [set_("meshes", [[None, "skin", 0, 4, 0, 2]])],
    "colors": [set_("arrays", [POSITION, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES, BLENDWEIGHTS, COLOR]),
               set_("colors", [(1, 2, 3, 4), (5, 6, 7, 8), (9, 10, 11, 12), (13, 14, 15, 16)])],
    "no_bounds": [set_("bounds", False)],
    "not_looping": [set_("anims", [["run", 0, 10, 15.5, 0]])],
    "two_anims": [set_("num_frames", 12), set_("anims", [["run", 0, 10, 15.5, 1], ["walk", 10, 2, 24.9, 0]])],
    "no_joints": [set_("joints", []), set_("poses", []), set_("anims", [])],
    "two_joints": [edit(lambda m: m["joints"].pop()), edit(lambda m: m["poses"].pop()),
                   set_("blendindexes", [(0, 0, 0, 0)] * 4), set_("anims", [["sway", 0, 10, 15.5, 1]])],
    "renamed_joints": [joint_field(2, 0, "end"), set_("anims", [["jump", 0, 10, 15.5, 1]])],
    # Faults the file layout leaves open.
    "anim_past_frames": [set_("anims", [["run", 5, 6, 15.5, 1]])],
    "pose_parent_out_of_range": [edit(lambda m: m["poses"][1].__setitem__(0, 3))],
    "poses_unlike_joints": [edit(lambda m: m["poses"].pop())],
    "blend_index_past_joints": [set_("blendindexes", [(0, 0, 0, 0), (1, 0, 0, 0), (1, 3, 0, 0), (2, 1, 0, 0)])],
    "frames_exceeding_end": [override(ofs_frames=lambda f: f["ofs_bounds"] + 200)],
    "many_frames_no_data": [edit(lambda m: [p.__setitem__(1, 0) for p in m["poses"]]), set_("bounds", False),
                            override(num_frames=0x7FFFFFF0)],
    "names_past_block": [set_("meshes", [["n" * (1 << 20), "skin", 0, 4, 0, 2]] * 300)],
    "text_outside_file": [override(ofs_text=lambda f: f["filesize"] - 2)],
    "anim_name_outside_text": [set_("anims", [[1000, 0, 10, 15.5, 1]])],
    "many_joints": [set_("joints", [["j%d" % k, k - 1, (0, 0, 0), (0, 0, 0, 1), (1, 1, 1)] for k in range(257)]),
                    set_("poses", []), set_("anims", [])],
}


def make(variant):
    m = base()
    for change in VARIANTS[variant]:
        change(m)
    return m


def main():
    if sys.argv[1] == "list":
        print("\n".join(VARIANTS))
    elif sys.argv[1] == "reference":
        sys.stdout.write(reference(make(sys.argv[2])))
    else:
        sys.stdout.buffer.write(build(make(sys.argv[1])))


if __name__ == "__main__":
    main()
