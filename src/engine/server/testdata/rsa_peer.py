#!/usr/bin/python3
"""The player's side of the RSA challenge: makes a key pair and turns a challenge back.

    rsa_peer.py key PEM           writes a new 2048-bit private key (exponent 65537) to PEM
                                  and prints its modulus in hexadecimal
    rsa_peer.py decrypt PEM HEX   prints the clear text of the PKCS#1 v1.5 cipher text HEX
                                  (a number in hexadecimal) as a number in lower-case
                                  hexadecimal
"""

import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa


def make_key(path):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    with open(path, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    print(format(key.public_key().public_numbers().n, "x"))


def decrypt(path, cipher_hex):
    with open(path, "rb") as source:
        key = serialization.load_pem_private_key(source.read(), password=None)
    size = (key.key_size + 7) // 8
    clear = key.decrypt(int(cipher_hex, 16).to_bytes(size, "big"), padding.PKCS1v15())
    print(format(int.from_bytes(clear, "big"), "x"))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "key":
        make_key(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "decrypt":
        decrypt(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
