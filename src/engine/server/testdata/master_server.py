#!/usr/bin/env python3
"""A master server's side of the heartbeat protocol, for the server's tests.

A game server sends a heartbeat, an out-of-band packet (four 0xFF bytes, then text)
"heartbeat GAMENAME\\n", to tell the master that it is up; the master then asks the server
itself with "getinfo CHALLENGE" and expects an "infoResponse" that carries its challenge.
This master listens on 127.0.0.1 and on ::1 and is driven line by line on standard input:

Usage: master_server.py SAME|OTHER [IPV4_PORT]
Binds 127.0.0.1 (on IPV4_PORT, or a port the system chooses) and ::1 (on the same port with
SAME, on a port of its own with OTHER) and prints "ports P4 P6". Commands, one line of answer:
  recv                 takes one datagram that has arrived, IPv4 first: "ipv4 HEX" or
                       "ipv6 HEX" (the text after the marker), "noise HEX" without the marker,
                       "none" when nothing is waiting; the sender is remembered per family
  getinfo FAMILY TEXT  sends "getinfo TEXT" to the last sender of that family (ipv4 or ipv6)
                                                                           -> "sent"
"""
import socket
import sys

MARKER = b'\xff\xff\xff\xff'


def bind(family, host, port):
    sock = socket.socket(family, socket.SOCK_DGRAM)
    if family == socket.AF_INET6:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    sock.bind((host, port))
    sock.setblocking(False)
    return sock


def open_sockets(same, port):
    # The port that the system chose for IPv4 may be taken on ::1; then try another.
    for _ in range(20):
        v4 = bind(socket.AF_INET, '127.0.0.1', port)
        try:
            v6 = bind(socket.AF_INET6, '::1', v4.getsockname()[1] if same else 0)
            return v4, v6
        except OSError:
            v4.close()
            if port:
                raise
    raise OSError('no port free on both families')


def main():
    same = sys.argv[1] == 'SAME'
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    sockets = dict(zip(('ipv4', 'ipv6'), open_sockets(same, port)))
    senders = {}
    print('ports %d %d' % (sockets['ipv4'].getsockname()[1], sockets['ipv6'].getsockname()[1]), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            print('empty', flush=True)
        elif words[0] == 'recv':
            answer = 'none'
            for family, sock in sockets.items():
                try:
                    data, sender = sock.recvfrom(65536)
                except BlockingIOError:
                    continue
                senders[family] = sender
                answer = (family + ' ' + data[4:].hex()) if data.startswith(MARKER) else 'noise ' + data.hex()
                break
            print(answer, flush=True)
        elif words[0] == 'getinfo':
            family = words[1]
            sockets[family].sendto(MARKER + b'getinfo ' + ' '.join(words[2:]).encode('latin-1'), senders[family])
            print('sent', flush=True)
        else:
            print('unknown ' + words[0], flush=True)


if __name__ == '__main__':
    main()
