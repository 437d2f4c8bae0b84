#!/usr/bin/env python3
"""A master server's side of the server-list protocol, for the client's tests.

A client asks with an out-of-band packet (four 0xFF bytes, then text)
"getserversExt GAMENAME PROTOCOL dual [KEYWORDS...]"; the master answers with one or more
"getserversExtResponse" packets: the word, then optionally a 0 byte, the packet index, 0,
the packet count, 0 and a featured label; then entries: '\\' + 4 address bytes + 2 port bytes
(network order) for IPv4, '/' + 16 address bytes + 2 port bytes for IPv6, and a separator
after the last entry. "getserversResponse" is the plain form (IPv4 only, no sequence part).
"getserversExtResponseLinks" pairs the two addresses of a dual-stack server: the word, a 0
byte, then records of IPv4 address, IPv4 port, IPv6 address, IPv6 port.

Usage: master_peer.py HOST PORT    (PORT 0: the system chooses; prints "port N")
Commands on standard input, one line of answer each:
  recv                         the text of the next query ("none" after 10 s)
  servers FORM SEQ LABEL ADDR...  sends a list to the last sender; FORM ext or plain,
                               SEQ "I/N" or "-" for none, LABEL "-" for none, ADDR
                               "a.b.c.d:port" or "[ip6]:port"                    -> "sent"
  links PAIR...                sends links, PAIR "a.b.c.d:port=[ip6]:port"       -> "sent"
"""
import ipaddress
import socket
import struct
import sys

MARKER = b'\xff\xff\xff\xff'


def entry(text):
    host, port = text.rsplit(':', 1)
    if host.startswith('['):
        return b'/' + ipaddress.IPv6Address(host[1:-1]).packed + struct.pack('!H', int(port))
    return b'\\' + ipaddress.IPv4Address(host).packed + struct.pack('!H', int(port))


def main():
    host = sys.argv[1]
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((host, int(sys.argv[2])))
    sock.settimeout(10)
    print('port %d' % sock.getsockname()[1], flush=True)
    sender = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            print('empty', flush=True)
        elif words[0] == 'recv':
            try:
                data, sender = sock.recvfrom(65536)
                print(data[4:].decode('latin-1') if data.startswith(MARKER) else 'noise', flush=True)
            except socket.timeout:
                print('none', flush=True)
        elif words[0] == 'servers':
            form, seq, label = words[1:4]
            packet = MARKER + (b'getserversExtResponse' if form == 'ext' else b'getserversResponse')
            if seq != '-':
                index, count = seq.split('/')
                packet += b'\0' + index.encode() + b'\0' + count.encode() + b'\0'
                packet += b'' if label == '-' else label.encode()
            packet += b''.join(entry(address) for address in words[4:]) + b'\\'
            sock.sendto(packet, sender)
            print('sent', flush=True)
        elif words[0] == 'links':
            packet = MARKER + b'getserversExtResponseLinks\0'
            for pair in words[1:]:
                four, six = pair.split('=')
                packet += entry(four)[1:] + entry(six)[1:]
            sock.sendto(packet, sender)
            print('sent', flush=True)
        else:
            print('unknown', flush=True)


if __name__ == '__main__':
    main()
