#!/usr/bin/env python3
"""An independent module end for golden tests of the engine's framing.

Builds and checks datagrams byte by byte from the documented layout, without sharing any
code with the engine. Usage: peer.py <scenario> <socket fd>. Exit status 0 means the
scenario ran and every check passed; failures are printed to stderr.
"""

import array
import mmap
import os
import socket
import struct
import sys

MAGIC = 0xD3C0DE01


def header(area_length):
    return struct.pack("<II8x", MAGIC, area_length)


def record(tag, flags=0, extra=b""):
    return struct.pack("<BI", tag, flags) + extra


def area_of(records):
    raw = b"".join(records) + b"\xff"
    return raw + b"\x00" * (-len(raw) % 16)


def datagram(area, more, chunk):
    return header(len(area)) + area + bytes([more]) + chunk


def send(sock, data, fds=()):
    if fds:
        sock.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))])
    else:
        sock.sendmsg([data])


def u32(value):
    return struct.pack("<I", value)


def string(text):
    return u32(len(text)) + text


def wait_for_close(sock):
    while sock.recv(1 << 18):
        pass


def dev_null():
    return os.open("/dev/null", os.O_RDONLY)


# Messages the engine must read back exactly.

def send_golden(sock):
    # One datagram: a pipe holding text (tag 13), a memfd (tag 7), a host file (tag 2).
    read_end, write_end = os.pipe()
    os.write(write_end, b"from python")
    memory = os.memfd_create("peer")
    os.ftruncate(memory, 8192)
    os.write(memory, b"shm!")
    host_file = dev_null()
    payload = u32(0x00050001) + string(b"golden") + struct.pack("<i", -7) + b"\x01"
    area = area_of([record(13), record(7, 0x12345678, struct.pack("<Q", 8192)), record(2, 0, u32(0o644))])
    send(sock, datagram(area, 0, payload), [read_end, memory, host_file])

    # Two fragments: 10 handles and 5000 bytes split as 8 + 2 handles, 4096 + 904 bytes.
    null = dev_null()
    body = u32(0x00050002) + bytes(i % 251 for i in range(4996))
    send(sock, datagram(area_of([record(13)] * 8), 1, body[:4096]), [null] * 8)
    send(sock, datagram(area_of([record(13)] * 2), 0, body[4096:]), [null] * 2)
    wait_for_close(sock)


def send_nine_records(sock):
    # Nine records but only eight descriptors: the ninth gets none.
    null = dev_null()
    send(sock, datagram(area_of([record(13)] * 9), 0, u32(1)), [null] * 8)
    wait_for_close(sock)


def send_unclaimed(sock):
    # Three descriptors, one record: two arrive that nobody claims.
    null = dev_null()
    send(sock, datagram(area_of([record(13)]), 0, u32(2)), [null] * 3)
    wait_for_close(sock)


def send_end_mark_first(sock):
    # D is 16, but the area starts with the end mark: no handles.
    send(sock, header(16) + b"\xff" + b"\x00" * 15 + b"\x00" + u32(3))
    wait_for_close(sock)


# Messages the engine must refuse; each sends one bad datagram and waits.

def bad(data, fd_count=0):
    def scenario(sock):
        fds = [dev_null() for _ in range(fd_count)]
        send(sock, data, fds)
        wait_for_close(sock)
    return scenario


def send_closed(sock):
    sock.close()


BAD = {
    "bad-short": bad(b"\x01\xde\xc0\xd3\x00\x00"),
    "bad-magic": bad(struct.pack("<II8x", 0xD3C0DE02, 0) + b"\x00" + u32(1), 1),
    "bad-no-flag": bad(header(0)),
    "bad-area-too-long": bad(header(16) + area_of([record(13)]), 1),
    "bad-tag": bad(datagram(area_of([record(5)]), 0, u32(1)), 1),
    "bad-second-tag": bad(datagram(area_of([record(13), record(9)]), 0, u32(1)), 2),
    "bad-flags-missing": bad(header(3) + b"\x0d\x00\x00" + b"\x00" + u32(1), 1),
    "bad-size-missing": bad(header(8) + record(7) + b"\x01\x02\x03" + b"\x00" + u32(1), 1),
    "bad-mode-missing": bad(header(7) + record(2) + b"\x01\x02" + b"\x00" + u32(1), 1),
    "bad-too-many-fds": bad(datagram(area_of([record(13)] * 9), 0, u32(1)), 9),
    "bad-too-long": bad(datagram(b"", 0, b"\x00" * 131320)),
    "bad-empty": bad(b""),
    "bad-closed": send_closed,
}


# The engine's message, checked against the documented bytes.

def recv_golden(sock):
    body = (u32(0x00030000) + string(b"engine") + u32(2) + struct.pack("<ii", 1, 2) + b"\x01" + string(b"o")
            + u32(4096) + bytes(i % 251 for i in range(4096)))
    expected = [
        datagram(area_of([record(7, 0, struct.pack("<Q", 4096))] + [record(13)] * 7), 1, body[:4096]),
        datagram(area_of([record(13)]), 0, body[4096:]),
    ]
    expected_fds = [8, 1]
    failures = []
    received_fds = []
    for index, want in enumerate(expected):
        data, ancillary, flags, _ = sock.recvmsg(1 << 18, socket.CMSG_SPACE(16 * 4))
        fds = array.array("i")
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds.frombytes(payload[: len(payload) - len(payload) % fds.itemsize])
        received_fds.extend(fds)
        if data != want:
            failures.append("datagram %d differs:\n got  %s\n want %s" % (index, data[:96].hex(), want[:96].hex()))
        if len(fds) != expected_fds[index]:
            failures.append("datagram %d carried %d descriptors, want %d" % (index, len(fds), expected_fds[index]))
    if received_fds:
        memory = received_fds[0]
        if os.fstat(memory).st_size != 4096:
            failures.append("shared memory object of size %d" % os.fstat(memory).st_size)
        with mmap.mmap(memory, 4096) as view:
            if view[:4] != b"mem\x00":
                failures.append("shared memory holds %r" % view[:4])
            view[4:8] = b"ack\x00"
        os.write(received_fds[1], b"p")
    for fd in received_fds:
        os.close(fd)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


SCENARIOS = {
    "send-golden": send_golden,
    "send-nine-records": send_nine_records,
    "send-unclaimed": send_unclaimed,
    "send-end-mark-first": send_end_mark_first,
    "recv-golden": recv_golden,
}
SCENARIOS.update(BAD)


def main():
    scenario = SCENARIOS[sys.argv[1]]
    sock = socket.socket(fileno=int(sys.argv[2]))
    status = scenario(sock)
    sys.exit(status or 0)


if __name__ == "__main__":
    main()
