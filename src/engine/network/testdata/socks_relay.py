#!/usr/bin/env python3
"""A SOCKS version 5 proxy that only relays UDP (RFC 1928 UDP ASSOCIATE), with the user name
and password authentication of RFC 1929, for the network tests. It serves one client on
127.0.0.1 and can be told to answer wrongly, so that each failure of the client shows.

Usage: socks_relay.py SCENARIO [USER PASSWORD]
Prints "port N" (its TCP port, chosen by the system), then one line for each thing it sees:
  greeting HEX      the client's version identifier and method selection message
  auth HEX          the client's user name and password request (RFC 1929)
  request HEX       the client's request
  relay N           the association was granted; N is the relay's UDP port
  relayed HEADER DATA
                    a datagram from the client: its request header (up to the data) and the
                    data, which went on to the destination the header names
  returned HEX      a datagram from elsewhere, sent on to the client with a header naming its
                    sender (HEX is the whole datagram as sent to the client)
  dropped HEX       a datagram from the client that the relay could not take
  closed            the client closed the control connection (the association ends)
It exits when its standard input closes.

Scenarios (what the proxy answers):
  grant          selects "no authentication" when offered, or user name and password when the
                 proxy has credentials and the client offers that method; grants the UDP
                 association with an IPv4 relay address
  password       selects user name and password whatever the client offered
  refuse         selects no method (X'FF')
  bad-version    answers the method selection with version 4
  deny           refuses the request with reply code X'02' (not allowed by ruleset)
  domain-relay   grants, naming the relay by a domain name (address type X'03')
  ipv6-relay     grants, naming the relay by an IPv6 address (address type X'04')
  short-reply    grants with a reply cut after the address, without the port
"""
import os
import selectors
import socket
import struct
import sys

VERSION = 0x05
NO_AUTHENTICATION = 0x00
USERNAME_PASSWORD = 0x02
NO_ACCEPTABLE_METHODS = 0xFF
UDP_ASSOCIATE = 0x03
ATYP_IPV4 = 0x01
ATYP_DOMAIN = 0x03
ATYP_IPV6 = 0x04


def say(line):
    print(line, flush=True)


def receive(conn):
    """One message of the client; the client sends each in one piece."""
    try:
        return conn.recv(1024)
    except OSError:
        return b''


class Proxy:
    def __init__(self, scenario, user, password):
        self.scenario = scenario
        self.user = user
        self.password = password
        self.selector = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(1)
        self.selector.register(self.listener, selectors.EVENT_READ, self.accept)
        self.selector.register(sys.stdin, selectors.EVENT_READ, self.read_input)
        self.control = None
        self.udp = None
        self.client = None
        self.running = True

    def accept(self):
        conn, _ = self.listener.accept()
        if self.control or not self.negotiate(conn):
            conn.close()
            return
        self.control = conn
        self.selector.register(conn, selectors.EVENT_READ, self.control_readable)

    def choose_method(self, methods):
        if self.scenario == 'refuse':
            return NO_ACCEPTABLE_METHODS
        if self.scenario == 'password':
            return USERNAME_PASSWORD
        if self.user is not None and USERNAME_PASSWORD in methods:
            return USERNAME_PASSWORD
        if NO_AUTHENTICATION in methods:
            return NO_AUTHENTICATION
        return NO_ACCEPTABLE_METHODS

    def negotiate(self, conn):
        greeting = receive(conn)
        say('greeting ' + greeting.hex())
        if len(greeting) < 2 or greeting[0] != VERSION or len(greeting) != 2 + greeting[1]:
            return False
        if self.scenario == 'bad-version':
            conn.sendall(bytes([0x04, NO_AUTHENTICATION]))
            return False
        method = self.choose_method(greeting[2:])
        conn.sendall(bytes([VERSION, method]))
        if method == NO_ACCEPTABLE_METHODS:
            return False
        if method == USERNAME_PASSWORD and not self.authenticate(conn):
            return False
        return self.associate(conn)

    def authenticate(self, conn):
        message = receive(conn)
        say('auth ' + message.hex())
        ok = False
        if len(message) >= 2 and message[0] == 0x01:
            ulen = message[1]
            user = message[2:2 + ulen]
            if len(message) >= 3 + ulen:
                plen = message[2 + ulen]
                password = message[3 + ulen:3 + ulen + plen]
                ok = (len(message) == 3 + ulen + plen
                      and user.decode('latin-1') == (self.user or '')
                      and password.decode('latin-1') == (self.password or ''))
        conn.sendall(bytes([0x01, 0x00 if ok else 0x01]))
        return ok

    def associate(self, conn):
        request = receive(conn)
        say('request ' + request.hex())
        if len(request) != 10 or request[0] != VERSION or request[1] != UDP_ASSOCIATE or request[3] != ATYP_IPV4:
            conn.sendall(bytes([VERSION, 0x07, 0x00, ATYP_IPV4, 0, 0, 0, 0, 0, 0]))
            return False
        if self.scenario == 'deny':
            conn.sendall(bytes([VERSION, 0x02, 0x00, ATYP_IPV4, 0, 0, 0, 0, 0, 0]))
            return False
        # The client's datagrams come from the control connection's host at the port it named
        # (all zeros: not known yet).
        host = socket.inet_ntoa(request[4:8])
        if host == '0.0.0.0':
            host = conn.getpeername()[0]
        self.client = (host, struct.unpack('!H', request[8:10])[0])
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(('127.0.0.1', 0))
        port = self.udp.getsockname()[1]
        address = socket.inet_aton('127.0.0.1')
        if self.scenario == 'domain-relay':
            name = b'localhost'
            reply = bytes([VERSION, 0, 0, ATYP_DOMAIN, len(name)]) + name + struct.pack('!H', port)
        elif self.scenario == 'ipv6-relay':
            reply = bytes([VERSION, 0, 0, ATYP_IPV6]) + socket.inet_pton(socket.AF_INET6, '::1') + struct.pack('!H', port)
        elif self.scenario == 'short-reply':
            reply = bytes([VERSION, 0, 0, ATYP_IPV4]) + address
        else:
            reply = bytes([VERSION, 0, 0, ATYP_IPV4]) + address + struct.pack('!H', port)
        conn.sendall(reply)
        self.selector.register(self.udp, selectors.EVENT_READ, self.datagram)
        say('relay %d' % port)
        return True

    def control_readable(self):
        if receive(self.control):
            return
        self.selector.unregister(self.control)
        self.control.close()
        self.control = None
        if self.udp:
            self.selector.unregister(self.udp)
            self.udp.close()
            self.udp = None
        say('closed')

    def datagram(self):
        data, sender = self.udp.recvfrom(65536)
        if sender == self.client:
            self.from_client(data)
        else:
            self.to_client(data, sender)

    def from_client(self, data):
        # RSV RSV FRAG ATYP DST.ADDR DST.PORT DATA; fragments are not taken.
        if len(data) < 10 or data[0:2] != b'\0\0' or data[2] != 0 or data[3] != ATYP_IPV4:
            say('dropped ' + data.hex())
            return
        destination = (socket.inet_ntoa(data[4:8]), struct.unpack('!H', data[8:10])[0])
        self.udp.sendto(data[10:], destination)
        say('relayed %s %s' % (data[:10].hex(), data[10:].hex()))

    def to_client(self, data, sender):
        header = b'\0\0\0' + bytes([ATYP_IPV4]) + socket.inet_aton(sender[0]) + struct.pack('!H', sender[1])
        self.udp.sendto(header + data, self.client)
        say('returned ' + (header + data).hex())

    def read_input(self):
        if not os.read(sys.stdin.fileno(), 4096):
            self.running = False

    def run(self):
        say('port %d' % self.listener.getsockname()[1])
        while self.running:
            for key, _ in self.selector.select():
                key.data()


def main():
    scenario = sys.argv[1]
    user = sys.argv[2] if len(sys.argv) > 3 else None
    password = sys.argv[3] if len(sys.argv) > 3 else None
    Proxy(scenario, user, password).run()


if __name__ == '__main__':
    main()
