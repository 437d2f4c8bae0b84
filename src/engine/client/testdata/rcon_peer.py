#!/usr/bin/env python3
"""A remote-console server's side of the protocol, for the client's tests.

The client sends out-of-band packets (four 0xFF bytes, then text): "rcon PASSWORD COMMAND"
in clear; "srcon PLAIN BASE64" or "srcon CHALLENGE BASE64", whose Base64 text is the
AES-256 encryption, each 16-byte block on its own (no chaining, no IV), of the command
(PLAIN) or of the challenge, a blank and the command (CHALLENGE), padded with n bytes of
value n (1 to 16); the key is the SHA-256 digest of the password. "getchallenge" asks for a
challenge, "rconinfo" for the settings.

Usage: rcon_peer.py PASSWORD      (binds 127.0.0.1 on a port the system chooses: "port N")
Commands on standard input, one line of answer each:
  recv         the next packet: "rcon TEXT", "srcon METHOD LENGTH HEX" with the decrypted
               bytes (padding included) in hexadecimal and the Base64 length, "other TEXT",
               or "none" after 10 s
  send TEXT    sends TEXT (with "\\n" for line feeds) out of band to the last sender -> "sent"
"""
import base64
import hashlib
import socket
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MARKER = b'\xff\xff\xff\xff'


def decrypt(password, text):
    key = hashlib.sha256(password.encode('latin-1')).digest()
    cipher = base64.b64decode(text, validate=True)
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    return decryptor.update(cipher) + decryptor.finalize()


def main():
    password = sys.argv[1]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(('127.0.0.1', 0))
    sock.settimeout(10)
    print('port %d' % sock.getsockname()[1], flush=True)
    sender = None
    for line in sys.stdin:
        words = line.rstrip('\n').split(' ', 1)
        if words[0] == 'recv':
            try:
                data, sender = sock.recvfrom(65536)
            except socket.timeout:
                print('none', flush=True)
                continue
            text = data[4:].decode('latin-1')
            parts = text.split(' ')
            if parts[0] == 'srcon' and len(parts) == 3:
                print('srcon %s %d %s' % (parts[1], len(parts[2]), decrypt(password, parts[2]).hex()), flush=True)
            elif parts[0] == 'rcon':
                print(text, flush=True)
            else:
                print('other ' + text, flush=True)
        elif words[0] == 'send':
            sock.sendto(MARKER + words[1].replace('\\n', '\n').encode('latin-1'), sender)
            print('sent', flush=True)
        else:
            print('unknown', flush=True)


if __name__ == '__main__':
    main()
