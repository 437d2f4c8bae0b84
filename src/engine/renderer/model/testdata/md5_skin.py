#!/usr/bin/env python3
"""Skinned positions of an MD5 mesh's vertices, worked out with numpy from the text format.

usage: md5_skin.py MESH [POSE...]

Without a pose: the bind pose, each vertex the weighted sum of its weights' offsets placed by
their joints. With a pose, one "qx,qy,qz,qw,tx,ty,tz" per joint (the joint's absolute pose,
rotation then translation): each weight's share of the bind-pose vertex taken into its
joint's space, then placed by the pose. One "x y z" line per vertex, meshes in file order.
"""
import re
import sys

import numpy


def rotate(q, v):
    """v rotated by the unit quaternion q = (x, y, z, w)."""
    u, w = numpy.asarray(q[:3]), q[3]
    return v + 2.0 * w * numpy.cross(u, v) + 2.0 * numpy.cross(u, numpy.cross(u, v))


def joint_rotation(x, y, z):
    """The format stores x, y, z of a unit quaternion; w is the non-positive rest."""
    rest = 1.0 - x * x - y * y - z * z
    return numpy.array([x, y, z, 0.0 if rest < 0 else -numpy.sqrt(rest)])


def parse(text):
    number = r'(-?[0-9.eE+-]+)'
    joints = []
    block = re.search(r'joints\s*\{(.*?)\}', text, re.S).group(1)
    for line in block.splitlines():
        m = re.search(r'"[^"]*"\s+(-?\d+)\s*\(\s*%s\s+%s\s+%s\s*\)\s*\(\s*%s\s+%s\s+%s\s*\)' % ((number,) * 6), line)
        if m:
            values = [float(v) for v in m.groups()[1:]]
            joints.append((numpy.array(values[:3]), joint_rotation(*values[3:])))
    meshes = []
    for body in re.findall(r'mesh\s*\{(.*?)\}', text, re.S):
        verts = [(int(a), int(b)) for a, b in re.findall(r'vert\s+\d+\s*\([^)]*\)\s*(\d+)\s+(\d+)', body)]
        weights = [(int(j), float(bias), numpy.array([float(x), float(y), float(z)])) for j, bias, x, y, z in
                   re.findall(r'weight\s+\d+\s+(\d+)\s+%s\s*\(\s*%s\s+%s\s+%s\s*\)' % ((number,) * 4), body)]
        meshes.append((verts, weights))
    return joints, meshes


def main(argv):
    with open(argv[1]) as mesh_file:
        joints, meshes = parse(mesh_file.read())
    poses = []
    for word in argv[2:]:
        values = [float(v) for v in word.split(',')]
        poses.append((numpy.array(values[:4]), numpy.array(values[4:7])))
    if poses and len(poses) != len(joints):
        sys.exit('%d poses for %d joints' % (len(poses), len(joints)))
    for verts, weights in meshes:
        for start, count in verts:
            used = weights[start:start + count]
            bind = sum(bias * (rotate(joints[j][1], offset) + joints[j][0]) for j, bias, offset in used)
            position = bind
            if poses:
                position = numpy.zeros(3)
                for j, bias, _ in used:
                    origin, rotation = joints[j]
                    inverse = numpy.array([-rotation[0], -rotation[1], -rotation[2], rotation[3]])
                    local = rotate(inverse, bind - origin)
                    position = position + bias * (rotate(poses[j][0], local) + poses[j][1])
            print('%.6f %.6f %.6f' % tuple(position))


if __name__ == '__main__':
    main(sys.argv)
