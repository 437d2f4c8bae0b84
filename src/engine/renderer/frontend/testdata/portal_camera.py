#!/usr/bin/env python3
"""The view seen through a portal from its camera, from the geometry and rotation matrices.

The viewer at the origin looks along +x (x forward, y left, z up) at a portal square centred
at (100, 0, 0) facing it (normal (-1, 0, 0)). The portal's camera stands at (0, -200, 0) looking
along +y, its left axis -x and its up axis +z. A rotating camera (OLDFRAME not 0) first turns
its left axis about its forward one, by the right-hand rule: FRAME x TIME / 1000 degrees when
FRAME is not 0, else 4 sin(0.003 TIME) degrees; up = forward x left.

The surface's frame looks into the surface (-normal) with a level left axis (world up x
forward) and up = forward x left. The rotation from the surface to the camera takes each axis
of the surface's frame to the same axis of the camera's: R = C S^T, the frames' axes as
columns. The view through the portal has axes R times the viewer's and stands at
camera - R (centre - viewer).

The view draws only beyond the camera's plane (through the camera, facing along its forward
axis), given in the view's eye space (x right = -left, y up, z = -forward) as a normal and a
distance. The viewer's rays through the square's corners keep their eye-space directions in
the view through the portal; where they meet that plane are the near corners of the view's
frustum, and its near distance is the nearest of them.

  portal_camera.py TIME FRAME OLDFRAME
prints one line of 20 numbers: the view's origin, forward, left and up, the camera's turned
left axis, the plane's eye-space normal and distance, and the near distance.
"""
import sys

import numpy as np

VIEWER = np.zeros(3)
VIEWER_AXES = np.eye(3)  # rows: forward, left, up
CENTRE = np.array([100.0, 0.0, 0.0])
NORMAL = np.array([-1.0, 0.0, 0.0])
CAMERA = np.array([0.0, -200.0, 0.0])
CAMERA_AXES = np.array([[0.0, 1.0, 0.0], [-1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])


def turn(vector, axis, degrees):
    """Rodrigues' rotation of vector about the unit axis."""
    angle = np.radians(degrees)
    return (vector * np.cos(angle) + np.cross(axis, vector) * np.sin(angle)
            + axis * np.dot(axis, vector) * (1 - np.cos(angle)))


def frame_from(forward):
    left = np.cross([0.0, 0.0, 1.0], forward)
    left /= np.linalg.norm(left)
    return np.array([forward, left, np.cross(forward, left)])


def main():
    time_ms, frame, old_frame = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    camera = CAMERA_AXES.copy()
    if old_frame != 0:
        degrees = frame * time_ms / 1000 if frame != 0 else 4 * np.sin(0.003 * time_ms)
        camera[1] = turn(camera[1], camera[0], degrees)
        camera[2] = np.cross(camera[0], camera[1])
    surface = frame_from(-NORMAL)
    rotation = camera.T @ surface
    axes = (rotation @ VIEWER_AXES.T).T
    axes[2] = np.cross(axes[0], axes[1])
    origin = CAMERA - rotation @ (CENTRE - VIEWER)

    def to_eye(v):
        return np.array([-np.dot(v, axes[1]), np.dot(v, axes[2]), -np.dot(v, axes[0])])

    normal = to_eye(camera[0])
    distance = np.dot(camera[0], CAMERA) - np.dot(camera[0], origin)
    near = min(np.linalg.norm(d * distance / np.dot(normal, d))
               for d in (np.array([x, y, -100.0]) for x in (-30, 30) for y in (-30, 30)))
    values = list(origin) + list(axes.reshape(-1)) + list(camera[1]) + list(normal) + [distance, near]
    print(" ".join(f"{v:.6f}" for v in values))


main()
