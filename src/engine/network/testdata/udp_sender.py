#!/usr/bin/env python3
"""Sends one UDP datagram of a given size.

Usage: udp_sender.py HOST PORT SIZE
The datagram is SIZE bytes of a repeating pattern; the script exits once it is sent.
"""
import socket
import sys

host, port, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
sock = socket.socket(family, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
sock.sendto(bytes(i % 251 for i in range(size)), (host, port))
