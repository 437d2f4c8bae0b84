#!/usr/bin/env python3
"""Skinned positions of an IQM model's vertices, worked out with numpy from the binary format.

usage: iqm_skin.py MODEL [spin]

Without a pose: the positions the file stores, its bind pose. With "spin", joint j is posed
at an absolute rotation of 7 j degrees (mod 90) about z and a translation of (j, 2 j, -j) / 2:
each vertex is the sum over its four influences of weight / 255 times its bind position taken
into the joint's bind space (the joints' rotations and translations chained from their
parents) and placed by that pose, its normal the same sum of the rotations, normalised. One
"x y z nx ny nz" line per vertex, in file order.
"""
import struct
import sys

import numpy

POSITION, NORMAL, BLENDINDEXES, BLENDWEIGHTS = 0, 2, 4, 5
UBYTE, FLOAT = 1, 7


def quat_multiply(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return numpy.array([aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                        aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz])


def rotate(q, v):
    u, w = numpy.asarray(q[:3]), q[3]
    return v + 2.0 * w * numpy.cross(u, v) + 2.0 * numpy.cross(u, numpy.cross(u, v))


def spin(j):
    angle = numpy.radians((7 * j) % 90)
    return numpy.array([0.0, 0.0, numpy.sin(angle / 2), numpy.cos(angle / 2)]), numpy.array([j, 2.0 * j, -j]) / 2.0


def main(argv):
    data = open(argv[1], 'rb').read()
    if data[:16] != b'INTERQUAKEMODEL\0':
        sys.exit('not an IQM file')
    header = struct.unpack_from('<27I', data, 16)
    num_vertexarrays, num_vertexes, ofs_vertexarrays = header[7], header[8], header[9]
    num_joints, ofs_joints = header[13], header[14]
    arrays = {}
    for k in range(num_vertexarrays):
        kind, _, form, size, offset = struct.unpack_from('<5I', data, ofs_vertexarrays + 20 * k)
        dtype = {UBYTE: numpy.uint8, FLOAT: numpy.float32}[form]
        arrays[kind] = numpy.frombuffer(data, dtype, num_vertexes * size, offset).reshape(num_vertexes, size)
    positions = arrays[POSITION].astype(float)
    normals = arrays[NORMAL].astype(float)
    joints = []
    for j in range(num_joints):
        values = struct.unpack_from('<Ii10f', data, ofs_joints + 48 * j)
        parent, translate, rotation = values[1], numpy.array(values[2:5]), numpy.array(values[5:9])
        if parent >= 0:
            parent_rotation, parent_origin = joints[parent]
            rotation, translate = quat_multiply(parent_rotation, rotation), parent_origin + rotate(parent_rotation, translate)
        joints.append((rotation, translate))
    posed = len(argv) > 2 and argv[2] == 'spin'
    for v in range(num_vertexes):
        position, normal = positions[v], normals[v]
        if posed:
            position, normal = numpy.zeros(3), numpy.zeros(3)
            for joint, weight in zip(arrays[BLENDINDEXES][v], arrays[BLENDWEIGHTS][v]):
                if weight == 0:
                    continue
                rotation, origin = joints[joint]
                inverse = numpy.array([-rotation[0], -rotation[1], -rotation[2], rotation[3]])
                pose_rotation, pose_origin = spin(int(joint))
                local = rotate(inverse, positions[v] - origin)
                position = position + weight / 255.0 * (rotate(pose_rotation, local) + pose_origin)
                normal = normal + weight / 255.0 * rotate(pose_rotation, rotate(inverse, normals[v]))
        normal = normal / numpy.linalg.norm(normal)
        print('%.6f %.6f %.6f %.6f %.6f %.6f' % (tuple(position) + tuple(normal)))


if __name__ == '__main__':
    main(sys.argv)
