#!/usr/bin/python3
"""Writes MD5 mesh and animation texts for the skeletal-model tests to standard output.

    make_md5.py FIXTURE [TOKEN [REPLACEMENT]]

FIXTURE is one of the names in FIXTURES below. With TOKEN, the first stand-alone token equal
to it (letter case ignored) is replaced by REPLACEMENT (default "bogus"): the variants with a
missing keyword or delimiter.

The texts follow the formats as a modelling tool writes them: one row per line, keywords in
the case of the tool that wrote them, comments after rows, tabs and blank lines between
blocks.
"""

import re
import sys

ZERO = (0.0, 0.0, 0.0)


def number(value):
    if isinstance(value, int):
        return str(value)
    return ("%.10f" % value).rstrip("0").rstrip(".") or "0"


def vector(values):
    return "( " + " ".join(number(v) for v in values) + " )"


def mesh_text(joints, meshes, version=10, num_joints=None, num_meshes=None):
    """joints: (name, parent, origin, rotation xyz); meshes: dicts of shader, verts
    ((s, t), first weight, count), tris (i0, i1, i2) and weights (bone, bias, offset)."""
    out = ["MD5Version %d" % version, 'commandline "written for the skeletal-model tests"', ""]
    out.append("numJoints %d" % (len(joints) if num_joints is None else num_joints))
    out.append("numMeshes %d" % (len(meshes) if num_meshes is None else num_meshes))
    out += ["", "joints {"]
    for name, parent, origin, rotation in joints:
        out.append('\t"%s"\t%d %s %s\t\t// joint' % (name, parent, vector(origin), vector(rotation)))
    out.append("}")
    for mesh in meshes:
        out += ["", "mesh {", '\tshader "%s"' % mesh.get("shader", ""), ""]
        out.append("\tnumverts %d" % mesh.get("numverts", len(mesh["verts"])))
        for i, (st, first, count) in enumerate(mesh["verts"]):
            out.append("\tvert %d %s %d %d" % (i, vector(st), first, count))
        out += ["", "\tnumtris %d" % mesh.get("numtris", len(mesh["tris"]))]
        for i, tri in enumerate(mesh["tris"]):
            out.append("\ttri %d %d %d %d" % (i, *tri))
        out += ["", "\tnumweights %d" % len(mesh["weights"])]
        for i, (bone, bias, offset) in enumerate(mesh["weights"]):
            out.append("\tweight %d %d %s %s" % (i, bone, number(bias), vector(offset)))
        out.append("}")
    return "\n".join(out) + "\n"


def triangle_mesh(triangles, shader=""):
    """A mesh of separate triangles; each triangle is three vertices, each vertex a list of
    (bone, bias, offset) weights."""
    verts, tris, weights = [], [], []
    for triangle in triangles:
        corner = []
        for k, vertex_weights in enumerate(triangle):
            corner.append(len(verts))
            verts.append(((0.5 * k, 0.25 * len(tris)), len(weights), len(vertex_weights)))
            weights += vertex_weights
        tris.append(tuple(corner))
    return {"shader": shader, "verts": verts, "tris": tris, "weights": weights}


def chain(count, step=(0.0, 0.0, 4.0)):
    joints = [("origin", -1, ZERO, ZERO)]
    for i in range(1, count):
        joints.append(("bone%d" % i, i - 1, tuple(s * i for s in step), ZERO))
    return joints


CHAIN3 = [("origin", -1, ZERO, ZERO), ("root", 0, ZERO, ZERO), ("joint1", 1, (0.0, 0.0, 10.0), ZERO)]


def weight(bone, bias=1.0, offset=(1.0, 2.0, 3.0)):
    return (bone, bias, offset)


def one_triangle(joints=CHAIN3, **changes):
    mesh = triangle_mesh([[[weight(0)], [weight(1, offset=(4.0, 0.0, 0.0))], [weight(2, offset=(0.0, 4.0, 0.0))]]])
    mesh.update(changes)
    return mesh_text(joints, [mesh])


def vertex_weights(count):
    return [weight(i % 3, 1.0 / count) for i in range(count)]


def split8():
    # The vertices' bones per triangle: 0 1 2 | 3 3 3 | 4 5 4 | 1 3 1 | 6 7 6. With 4 bones
    # a pass, each vertex's bone that the pass lacks is counted against the limit even when
    # the triangle already brings it, so the passes are triangles 0, 3 (bones 0-3), then
    # 1, 2 (bones 3-5), then 4 (bones 6, 7).
    sets = [(0, 1, 2), (3,), (4, 5), (1, 3), (6, 7)]
    triangles = [[[weight(b)] for b in (s * 3)[:3]] for s in sets]
    return mesh_text(chain(8), [triangle_mesh(triangles)])


def bone_factor():
    # Bones 0, 3 and 7 in use: bone 7 takes slot 2.
    triangle = [[weight(0)], [weight(3)], [weight(7, 0.5), weight(0, 0.5)]]
    return mesh_text(chain(8), [triangle_mesh([triangle])])


def unweighted():
    mesh = triangle_mesh([[[weight(0)], [weight(1)], [weight(2)]], [[], [], []]])
    return mesh_text(CHAIN3, [mesh])


def too_many_bones():
    # The first triangle alone needs five bones.
    mesh = triangle_mesh([[[weight(0), weight(1)], [weight(2), weight(3)], [weight(4)]], [[weight(0)], [weight(0)], [weight(1)]]])
    return mesh_text(chain(8), [mesh])


def zero_bounds():
    mesh = triangle_mesh([[[weight(0, offset=ZERO)], [weight(0, offset=ZERO)], [weight(0, offset=ZERO)]]])
    return mesh_text([("origin", -1, ZERO, ZERO)], [mesh])


def big_mesh(vertex_count):
    # A grid of vertices, two weights each, on a 16-bone chain.
    side = int(vertex_count ** 0.5)
    verts, tris, weights = [], [], []
    for i in range(vertex_count):
        x, y = i % side, i // side
        verts.append(((x / side, y / side), len(weights), 2))
        weights += [weight(i % 16, 0.75, (x, y, 1.0)), weight((i + 1) % 16, 0.25, (x, y, -1.0))]
    for y in range(vertex_count // side - 1):
        for x in range(side - 1):
            a = y * side + x
            tris += [(a, a + side, a + 1), (a + 1, a + side, a + side + 1)]
    return mesh_text(chain(16), [{"verts": verts, "tris": tris, "weights": weights}])


def anim_text(channels, base, frames, frame_rate=24, version=10, num_frames=None, num_components=None, frame_numbers=None):
    """channels: (name, parent, bits, first); base: (origin, rotation xyz); frames: (mins,
    maxs, components)."""
    components = len(frames[0][2]) if frames else 0
    out = ["MD5Version %d" % version, 'commandline "written for the skeletal-model tests"', ""]
    out.append("numFrames %d" % (len(frames) if num_frames is None else num_frames))
    out.append("numJoints %d" % len(channels))
    out.append("frameRate %d" % frame_rate)
    out.append("numAnimatedComponents %d" % (components if num_components is None else num_components))
    out += ["", "hierarchy {"]
    for name, parent, bits, first in channels:
        out.append('\t"%s"\t%d %d %d\t// channel' % (name, parent, bits, first))
    out += ["}", "", "bounds {"]
    for mins, maxs, _ in frames:
        out.append("\t%s %s" % (vector(mins), vector(maxs)))
    out += ["}", "", "baseframe {"]
    for origin, rotation in base:
        out.append("\t%s %s" % (vector(origin), vector(rotation)))
    out.append("}")
    for i, (_, _, values) in enumerate(frames):
        label = i if frame_numbers is None else frame_numbers[i]
        out += ["", "frame %s {" % label]
        # Values wrap over lines, six to a line.
        for at in range(0, len(values), 6):
            out.append("\t" + " ".join(number(v) for v in values[at:at + 6]))
        out.append("}")
    return "\n".join(out) + "\n"


def anim3(**options):
    # origin: nothing animated; root: all six values; joint1: tx and qx.
    channels = [("origin", -1, 0, 0), ("root", 0, 63, 0), ("joint1", 1, 9, 6)]
    base = [(ZERO, ZERO), ((1.0, 2.0, 3.0), (0.0, 0.0, 0.0)), ((0.0, 0.0, 10.0), (0.1, 0.0, 0.0))]
    frames = [((-1.0 - i, -1.0, -1.0), (1.0, 1.0 + i, 1.0), [i, 2.0 * i, 3.0 * i, 0.1 * i, 0.0, 0.0, 5.0 + i, 0.05 * i])
              for i in range(3)]
    return anim_text(channels, base, frames, **options)


def anim10():
    # One root whose x is the frame number.
    frames = [((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0), [float(i)]) for i in range(10)]
    return anim_text([("root", -1, 1, 0)], [((0.0, 5.0, 6.0), ZERO)], frames, frame_rate=15)


def rotations():
    # Root: tx and the rotation; bone1: the rotation across the hemispheres; bone2: two
    # rotations whose dot product is above 0.999999.
    channels = [("root", -1, 0x39, 0), ("bone1", 0, 0x38, 4), ("bone2", 1, 0x38, 7)]
    base = [(ZERO, ZERO), ((0.0, 0.0, 7.0), ZERO), ((1.0, 0.0, 0.0), ZERO)]
    frames = [((-1.0, -2.0, -3.0), (1.0, 2.0, 3.0), [2.0, 0.1, 0.2, 0.3, 0.9, 0.0, 0.0, 0.1, 0.2, 0.3]),
              ((-4.0, 0.0, -1.0), (0.5, 5.0, 2.0), [6.0, -0.5, 0.1, 0.2, -0.9, 0.0, 0.0, 0.1, 0.2, 0.30001])]
    return anim_text(channels, base, frames)


def wide_anim(count):
    channels = [("origin" if i == 0 else "bone%d" % i, i - 1, 0, 0) for i in range(count)]
    base = [(ZERO, ZERO)] * count
    frames = [((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0), [])]
    return anim_text(channels, base, frames)


def wide_mesh(count):
    mesh = triangle_mesh([[[weight(0)], [weight(count - 1)], [weight(count // 2)]]])
    return mesh_text(chain(count), [mesh])


def wide_animated(count):
    # Every channel with its rotation animated, over 4 frames: the benchmark's skeleton.
    channels = [("origin" if i == 0 else "bone%d" % i, i - 1, 0x3f, 6 * i) for i in range(count)]
    base = [(ZERO, ZERO)] * count
    frames = [((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0), [((i + f + k) % 7) * 0.1 for i in range(count) for k in range(6)])
              for f in range(4)]
    return anim_text(channels, base, frames)


FIXTURES = {
    "chain3": lambda: one_triangle(),
    "version11": lambda: mesh_text(CHAIN3, [triangle_mesh([[[weight(0)]] * 3])], version=11),
    "nojoints": lambda: mesh_text(CHAIN3, [], num_joints=0),
    "joints257": lambda: mesh_text(CHAIN3, [], num_joints=257),
    "nomeshes": lambda: mesh_text(CHAIN3, [], num_meshes=0),
    "parent_equal_count": lambda: one_triangle([CHAIN3[0], CHAIN3[1], ("joint1", 3, ZERO, ZERO)]),
    "parent_minus2": lambda: one_triangle([CHAIN3[0], ("root", -2, ZERO, ZERO), CHAIN3[2]]),
    "rotation_above_one": lambda: one_triangle([CHAIN3[0], ("root", 0, ZERO, (0.6, 0.6, 0.5300001)), CHAIN3[2]]),
    "weights5": lambda: mesh_text(CHAIN3, [triangle_mesh([[vertex_weights(5), [weight(0)], [weight(0)]]])]),
    "verts10001": lambda: one_triangle(numverts=10001),
    "tris20001": lambda: one_triangle(numtris=20001),
    "tri_index_past_verts": lambda: one_triangle(tris=[(0, 1, 3)]),
    "weights_past_list": lambda: one_triangle(verts=[((0, 0), 0, 1), ((0, 0), 1, 1), ((0, 0), 2, 2)]),
    "weight_bone_past_joints": lambda: one_triangle(weights=[weight(0), weight(1), weight(3)]),
    "chain130": lambda: wide_mesh(130),
    "mesh256": lambda: wide_mesh(256),
    "split8": split8,
    "bone_factor": bone_factor,
    "unweighted": unweighted,
    "too_many_bones": too_many_bones,
    "zero_bounds": zero_bounds,
    "mesh10000": lambda: big_mesh(10000),
    "anim3": lambda: anim3(),
    "anim3_version11": lambda: anim3(version=11),
    "anim3_noframes": lambda: anim3(num_frames=0),
    "anim3_frame_order": lambda: anim3(frame_numbers=[0, 2, 1]),
    "anim3_components_past_count": lambda: anim3(num_components=7),
    "anim3_bad_parent": lambda: anim_text([("origin", -1, 0, 0), ("root", 2, 0, 0)], [(ZERO, ZERO)] * 2,
                                          [(ZERO, ZERO, [])]),
    "anim10": anim10,
    "rotations": rotations,
    "anim256": lambda: wide_anim(256),
    "anim256_animated": lambda: wide_animated(256),
}


def replace_token(text, token, replacement):
    pattern = re.compile(r"(?<![^\s])" + re.escape(token) + r"(?![^\s])", re.IGNORECASE)
    changed, count = pattern.subn(replacement, text, count=1)
    if count != 1:
        sys.exit("no token %r to replace" % token)
    return changed


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in FIXTURES:
        sys.exit("usage: make_md5.py FIXTURE [TOKEN [REPLACEMENT]]; fixtures: " + " ".join(FIXTURES))
    text = FIXTURES[sys.argv[1]]()
    if len(sys.argv) > 2:
        text = replace_token(text, sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "bogus")
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
