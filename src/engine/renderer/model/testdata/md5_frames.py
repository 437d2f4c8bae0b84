#!/usr/bin/env python3
"""Packed tangent frames of an MD5 mesh skinned on the CPU, worked out with numpy from the text.

usage: md5_frames.py MESH [POSE...]

The bind pose's frames: per triangle (i0, i1, i2) of the bind-pose positions p and texture
coordinates (s, t), the normal (p2 - p0) x (p1 - p0), the tangent dv2 (p1 - p0) - dv1 (p2 - p0)
and the binormal du1 (p2 - p0) - du2 (p1 - p0) (the texture deltas negated when
dv2 du1 - du2 dv1 is negative), each of unit length, added to all three vertices; each sum
then of unit length. Posed as md5_skin.py poses positions, each frame vector is the weighted
sum of its weights' joints' rotations (from the bind pose to the pose) of it, of unit length.

The frame is packed as a quaternion of 16-bit components: normal kept, tangent and binormal
made orthogonal to it, then to each other symmetrically about their bisector; a left-handed
frame has its tangent negated and its packed components stored negated, so that the sign of w
carries the handedness. One line of four integers (x, y, z, w) per vertex, meshes in file order.
"""
import os
import re
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from md5_skin import parse, rotate  # noqa: E402

NUMBER = r'(-?[0-9.eE+-]+)'


def unit(v):
    length = numpy.linalg.norm(v)
    return v / length if length != 0 else v


def perpendicular(n):
    """Any unit vector perpendicular to the unit vector n."""
    axis = numpy.zeros(3)
    axis[numpy.argmin(numpy.abs(n))] = 1.0
    return unit(axis - numpy.dot(axis, n) * n)


def pack(t, b, n):
    if numpy.dot(n, n) < 0.001:
        n = unit(numpy.cross(t, b))
    t = t - numpy.dot(t, n) * n
    b = b - numpy.dot(b, n) * n
    t_flat, b_flat = numpy.dot(t, t) < 0.001, numpy.dot(b, b) < 0.001
    if t_flat and b_flat:
        t = perpendicular(n)
        b = numpy.cross(n, t)
    elif t_flat:
        b = unit(b)
        t = numpy.cross(b, n)
    elif b_flat:
        t = unit(t)
        b = numpy.cross(n, t)
    else:
        t, b = unit(t), unit(b)
        s = t + b
        s = unit(numpy.cross(b, n)) if numpy.dot(s, s) < 0.001 else unit(s)
        t2 = t - numpy.dot(t, s) * s
        b2 = b - numpy.dot(b, s) * s
        if numpy.dot(t2, t2) < 0.001:
            t2, b2 = numpy.cross(s, n), numpy.cross(n, s)
        t = unit(s + unit(t2))
        b = unit(s + unit(b2))
    reflected = numpy.dot(numpy.cross(b, n), t) < 0
    if reflected:
        t = -t
    m = numpy.column_stack([t, b, n])
    trace = m[0, 0] + m[1, 1] + m[2, 2]
    if trace > 0:
        k = trace + 1
        r = 0.5 / numpy.sqrt(k)
        q = [(m[2, 1] - m[1, 2]) * r, (m[0, 2] - m[2, 0]) * r, (m[1, 0] - m[0, 1]) * r, k * r]
    elif m[0, 0] > m[1, 1] and m[0, 0] > m[2, 2]:
        k = 1 + m[0, 0] - m[1, 1] - m[2, 2]
        r = 0.5 / numpy.sqrt(k)
        q = [k * r, (m[0, 1] + m[1, 0]) * r, (m[0, 2] + m[2, 0]) * r, (m[2, 1] - m[1, 2]) * r]
    elif m[1, 1] > m[2, 2]:
        k = 1 + m[1, 1] - m[0, 0] - m[2, 2]
        r = 0.5 / numpy.sqrt(k)
        q = [(m[0, 1] + m[1, 0]) * r, k * r, (m[2, 1] + m[1, 2]) * r, (m[0, 2] - m[2, 0]) * r]
    else:
        k = 1 + m[2, 2] - m[0, 0] - m[1, 1]
        r = 0.5 / numpy.sqrt(k)
        q = [(m[0, 2] + m[2, 0]) * r, (m[2, 1] + m[1, 2]) * r, k * r, (m[1, 0] - m[0, 1]) * r]
    q = numpy.array(q)
    if q[3] < 0:
        q = -q
    packed = [int(numpy.round(c * 32767)) for c in q]
    if packed[3] == 0:
        packed[3] = 1
    return [-c for c in packed] if reflected else packed


def bind_frames(positions, coords, triangles):
    frames = numpy.zeros((len(positions), 3, 3))  # tangent, binormal, normal
    for i0, i1, i2 in triangles:
        p0, p1, p2 = positions[i0], positions[i1], positions[i2]
        du1, dv1 = coords[i1] - coords[i0]
        du2, dv2 = coords[i2] - coords[i0]
        if dv2 * du1 - du2 * dv1 < 0:
            du1, dv1, du2, dv2 = -du1, -dv1, -du2, -dv2
        normal = unit(numpy.cross(p2 - p0, p1 - p0))
        tangent = unit(dv2 * (p1 - p0) - dv1 * (p2 - p0))
        binormal = unit(du1 * (p2 - p0) - du2 * (p1 - p0))
        for i in (i0, i1, i2):
            frames[i] += [tangent, binormal, normal]
    for frame in frames:
        for axis in range(3):
            frame[axis] = unit(frame[axis])
    return frames


def main(argv):
    with open(argv[1]) as mesh_file:
        text = mesh_file.read()
    joints, meshes = parse(text)
    poses = []
    for word in argv[2:]:
        values = [float(v) for v in word.split(',')]
        poses.append(numpy.array(values[:4]))
    if poses and len(poses) != len(joints):
        sys.exit('%d poses for %d joints' % (len(poses), len(joints)))
    bodies = re.findall(r'mesh\s*\{(.*?)\}', text, re.S)
    for (verts, weights), body in zip(meshes, bodies):
        coords = numpy.array([[float(s), float(t)] for s, t in
                              re.findall(r'vert\s+\d+\s*\(\s*%s\s+%s\s*\)' % (NUMBER, NUMBER), body)])
        triangles = [tuple(int(i) for i in m) for m in re.findall(r'tri\s+\d+\s+(\d+)\s+(\d+)\s+(\d+)', body)]
        positions = [sum(bias * (rotate(joints[j][1], offset) + joints[j][0])
                         for j, bias, offset in weights[start:start + count]) for start, count in verts]
        frames = bind_frames(positions, coords, triangles)
        for (start, count), frame in zip(verts, frames):
            if poses:
                posed = numpy.zeros((3, 3))
                for j, bias, _ in weights[start:start + count]:
                    rotation = joints[j][1]
                    inverse = numpy.array([-rotation[0], -rotation[1], -rotation[2], rotation[3]])
                    for axis in range(3):
                        posed[axis] += bias * rotate(poses[j], rotate(inverse, frame[axis]))
                frame = numpy.array([unit(v) for v in posed])
            print('%d %d %d %d' % tuple(pack(*frame)))


if __name__ == '__main__':
    main(sys.argv)
