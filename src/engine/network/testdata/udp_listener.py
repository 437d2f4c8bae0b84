#!/usr/bin/env python3
"""Receives one UDP datagram and prints it in hexadecimal.

Usage: udp_listener.py HOST
Binds HOST on a port the system chooses, prints that port on a line of its own, then
prints the first datagram that arrives (or "timeout" after 10 seconds) and exits.
"""
import socket
import sys

host = sys.argv[1]
family = socket.AF_INET6 if ":" in host else socket.AF_INET
sock = socket.socket(family, socket.SOCK_DGRAM)
sock.bind((host, 0))
print(sock.getsockname()[1], flush=True)
sock.settimeout(10)
try:
    data, _ = sock.recvfrom(65536)
except socket.timeout:
    print("timeout", flush=True)
    sys.exit(1)
print(data.hex(), flush=True)
