#!/usr/bin/env python3
"""The Mumble side of the positional link, for tests: makes, reads and removes the user's link.

    mumble_link.py create [SIZE] [--foreign]   the object Mumble would make, every byte 0xAB
    mumble_link.py read                        the record's fields, one "name value..." line each
    mumble_link.py remove

The object is "/MumbleLink.<uid>" (POSIX shared memory lives under /dev/shm). --foreign gives
it to another user (the test runs as root). The record: version and tick (uint32), avatar
position, front and top (3 floats each), name (256 UTF-32 characters), camera position, front
and top, identity (256 characters), context length (uint32), context (256 bytes) and
description (2048 characters): 10580 bytes, little-endian.
"""

import mmap
import os
import struct
import sys

SIZE = 10580
PATH = "/dev/shm/MumbleLink.%d" % os.getuid()


def create(size, foreign):
    remove()
    descriptor = os.open(PATH, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(descriptor, b"\xab" * size)
        if foreign:
            os.fchown(descriptor, 65534, 65534)
    finally:
        os.close(descriptor)


def read():
    with open(PATH, "r+b") as link:
        data = mmap.mmap(link.fileno(), SIZE)
        try:
            record = bytes(data)
        finally:
            data.close()

    def floats(offset):
        return list(struct.unpack_from("<3f", record, offset))

    def text(offset, count):
        raw = record[offset:offset + 4 * count].decode("utf-32-le", errors="replace")
        return raw.split("\0", 1)[0]

    def zero(offset, length):
        return record[offset:offset + length] == bytes(length)

    version, tick = struct.unpack_from("<II", record, 0)
    name = text(44, 256)
    fields = [
        ("version", version),
        ("tick", tick),
        ("avatarPosition", *floats(8)),
        ("avatarFront", *floats(20)),
        ("avatarTop", *floats(32)),
        ("name", name),
        ("nameTailZero", int(zero(44 + 4 * len(name), 1024 - 4 * len(name)))),
        ("cameraPosition", *floats(1068)),
        ("cameraFront", *floats(1080)),
        ("cameraTop", *floats(1092)),
        ("identityZero", int(zero(1104, 1024))),
        ("contextLength", struct.unpack_from("<I", record, 2128)[0]),
        ("contextZero", int(zero(2132, 256))),
        ("descriptionZero", int(zero(2388, 8192))),
    ]
    for field in fields:
        print(" ".join(str(value) for value in field))


def remove():
    try:
        os.unlink(PATH)
    except FileNotFoundError:
        pass


def main():
    command = sys.argv[1]
    if command == "create":
        arguments = sys.argv[2:]
        foreign = "--foreign" in arguments
        sizes = [int(word) for word in arguments if word != "--foreign"]
        create(sizes[0] if sizes else SIZE, foreign)
    elif command == "read":
        read()
    elif command == "remove":
        remove()
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
