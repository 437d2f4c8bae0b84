#!/usr/bin/env python3
"""A player's side of a game server's out-of-band interface, for the server's tests.

It knows the wire format only: out-of-band packets are four 0xFF bytes and one line of
text; a "connect" packet carries "connect " in clear and the rest (the userinfo in double
quotes) compressed with the adaptive Huffman coder of the reference coder beside the
network tests. The test drives it line by line on standard input, so that it always knows
whether a datagram has been sent or has had the chance to arrive:

Usage: server_client.py HOST SERVER_PORT [SOURCE_HOST]
The client sends from SOURCE_HOST (another loopback address, say), by default from HOST.
Prints "port N" (its own port, chosen by the system), then answers every command with one line:
  oob HEX           sends the marker and these bytes                     -> "sent"
  getchallenge      sends "getchallenge"                                 -> "sent"
  connect K=V ...   sends a connect packet whose userinfo holds these pairs in this order;
                    a value "@" stands for the challenge last received   -> "sent"
  srcon MODE PASSWORD COMMAND...
                    sends "srcon MODE BASE64": the command (after the challenge last
                    received and a blank when MODE is CHALLENGE) padded with n bytes of
                    value n (n = 16 - length mod 16), each 16-byte block encrypted on its
                    own with AES-256 under the SHA-256 digest of the password, in
                    standard Base64                                      -> "sent"
  srconblocks MODE PASSWORD HEX
                    the same with these bytes (whole blocks) encrypted as they are, no
                    pad bytes added                                      -> "sent"
  rebind            moves to a fresh port of the same host               -> "port N"
  recv [WAIT]       takes the datagram that has arrived, if any:
                    "reply HEX" (the text after the marker), "none", or "noise HEX" for a
                    datagram without the marker. A challengeResponse is remembered.
                    With WAIT (milliseconds) it first waits that long at most for one.
  pstable SIZE BITS:OFFSET ...
                    the game's player-state size in bytes and its field table, in
                    wire order                                           -> "ok"
  message [WAIT]    takes datagrams until a whole sequenced message has arrived
                    (joining fragments) and decodes it (see server_messages.py):
                    "message SEQ fragments=N ITEMS" or "none" when nothing is left;
                    an out-of-band datagram on the way answers as "recv" does. With
                    WAIT (milliseconds) it waits that long at most for each datagram.
  entities          the entity states of the last snapshot:
                    "entities" then " NUMBER:HEX" (248 bytes) each, ascending
  baseline NUMBER   "baseline HEX" (248 bytes), or "baseline none"
  playerstate       "playerstate HEX" of the last snapshot (the table's size)
  configstring N    "configstring HEX", or "configstring none"
  lossy N           from now on drops every Nth datagram that arrives (0: none) -> "ok"
  queue TEXT...     queues a reliable client command for "download"      -> "queued N"
  download QPORT ID takes every message that has arrived (as "message" does), then sends
                    one packet from this qport for server id ID: the last message and
                    server command received, every queued command the server has not
                    run yet, and the end marker. Download blocks are kept in order as
                    they come, each acknowledged by queuing "nextdl N"; others are
                    dropped -> "download messages=M bytes=B done=0|1"
  dlsave PATH       writes the bytes of the download kept so far         -> "saved B"
  info N KEY        "info VALUE": the key's value in configstring N read as an info
                    string (pairs of a backslash, a key, a backslash and a value);
                    "info" alone when the key or the configstring is missing
  packet QPORT ITEM...
                    sends one sequenced packet (sequence numbers from 1 on) from this
                    qport, its message built from the items in order (see
                    client_packets.py)                                   -> "sent N"
                    A value "@" of id, ack or rel stands for what the player holds: the
                    sv_serverid of the system info (configstring 1), the last message
                    received and the last reliable server command received.
"""
import base64
import hashlib
import os
import select
import socket
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'network', 'testdata'))
import huffman_reference  # noqa: E402
import client_packets  # noqa: E402
import server_messages  # noqa: E402

MARKER = b'\xff\xff\xff\xff'


def quoted(text):
    """The argument as the server's tokeniser reads it back: quotes group, backslash escapes."""
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def connect_packet(pairs):
    userinfo = ''.join('\\%s\\%s' % pair for pair in pairs)
    clear = MARKER + b'connect '
    return huffman_reference.compress(clear + quoted(userinfo).encode('latin-1'))


def encrypt_blocks(password, data):
    key = hashlib.sha256(password.encode('latin-1')).digest()
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def padded(data):
    n = 16 - len(data) % 16
    return data + bytes([n]) * n


def srcon_packet(mode, password, data):
    text = base64.b64encode(encrypt_blocks(password, data))
    return MARKER + b'srcon ' + mode.encode('latin-1') + b' ' + text


class Download:
    """A file arriving in numbered blocks; only the next one in order is kept."""

    def __init__(self):
        self.expected = 0
        self.size = None
        self.data = bytearray()
        self.done = False

    def accept(self, block, size, data):
        """The acknowledgement to send, or None for a block out of order."""
        if self.done or block != self.expected:
            return None
        if block == 0:
            self.size = size
        self.data += data
        self.expected += 1
        self.done = not data
        return 'nextdl %d' % block


class Client:
    def __init__(self, host, server_port, source_host=None):
        self.family = socket.AF_INET6 if ':' in host else socket.AF_INET
        self.host = source_host or host
        self.server = (host, server_port)
        self.challenge = ''
        self.sock = None
        # The fixed code's tree takes a while to grow: one serves both directions.
        packed = huffman_reference.Packed()
        self.reader = server_messages.MessageReader(packed)
        self.channel = server_messages.Channel()
        self.packets = client_packets.PacketWriter(packed)
        self.loss_interval = 0
        self.datagrams = 0
        self.download = Download()
        self.commands = []  # (number, text) of the queued reliable commands
        self.command_number = 0
        self.server_ack = 0  # the last of our commands the server ran
        self.last_message = 0
        self.last_server_command = 0
        self.bind()

    def bind(self):
        if self.sock:
            self.sock.close()
        self.sock = socket.socket(self.family, socket.SOCK_DGRAM)
        self.sock.bind((self.host, 0))
        self.sock.setblocking(False)
        return 'port %d' % self.sock.getsockname()[1]

    def send(self, data):
        self.sock.sendto(data, self.server)
        return 'sent'

    def wait(self, milliseconds):
        """Waits until a datagram can be read, or the time has passed."""
        if milliseconds > 0:
            select.select([self.sock], [], [], milliseconds / 1000.0)

    def receive(self, milliseconds=0):
        self.wait(milliseconds)
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return 'none'
        if not data.startswith(MARKER):
            return 'noise ' + data.hex()
        text = data[4:]
        prefix = b'challengeResponse '
        if text.startswith(prefix):
            self.challenge = text[len(prefix):].decode('latin-1')
        return 'reply ' + text.hex()

    def receive_message(self, milliseconds=0):
        """Datagrams up to the end of one sequenced message, fragments joined."""
        while True:
            self.wait(milliseconds)
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return 'none'
            self.datagrams += 1
            if self.loss_interval and self.datagrams % self.loss_interval == 0:
                continue
            if data.startswith(MARKER):
                return 'reply ' + data[4:].hex()
            joined = self.channel.accept(data)
            if joined is not None:
                sequence, fragments, body = joined
                items = self.reader.read(sequence, body)
                self.follow(sequence, items)
                return 'message %d fragments=%d %s' % (sequence, fragments, ' '.join(items))

    def queue(self, text):
        self.command_number += 1
        self.commands.append((self.command_number, text))
        return self.command_number

    def follow(self, sequence, items):
        """What one message tells the client: acknowledgements, commands, download blocks."""
        self.last_message = sequence
        for item in items:
            if item.startswith('ack='):
                self.server_ack = max(self.server_ack, int(item[4:]))
            elif item.startswith('cmd:'):
                self.last_server_command = max(self.last_server_command, int(item.split(':')[1]))
        for block, size, data in self.reader.download_blocks:
            ack = self.download.accept(block, size, data)
            if ack:
                self.queue(ack)

    def download_step(self, qport, server_id):
        messages = 0
        while self.receive_message().startswith('message'):
            messages += 1
        items = ['id=%d' % server_id, 'ack=%d' % self.last_message, 'rel=%d' % self.last_server_command]
        self.commands = [(n, text) for n, text in self.commands if n > self.server_ack]
        items += ['cmd=%d:%s' % (n, text.encode('latin-1').hex()) for n, text in self.commands]
        items.append('eof')
        self.send(self.packets.packet(qport, items)[1])
        return 'download messages=%d bytes=%d done=%d' % (messages, len(self.download.data), self.download.done)

    def run(self, line):
        words = line.split()
        if not words:
            return 'empty'
        kind = words[0]
        if kind == 'oob':
            return self.send(MARKER + bytes.fromhex(words[1] if len(words) > 1 else ''))
        if kind == 'getchallenge':
            return self.send(MARKER + b'getchallenge')
        if kind == 'connect':
            pairs = []
            for word in words[1:]:
                key, _, value = word.partition('=')
                pairs.append((key, self.challenge if value == '@' else value))
            return self.send(connect_packet(pairs))
        if kind == 'srcon':
            mode, password = words[1], words[2]
            command = ' '.join(words[3:])
            plain = self.challenge + ' ' + command if mode == 'CHALLENGE' else command
            return self.send(srcon_packet(mode, password, padded(plain.encode('latin-1'))))
        if kind == 'srconblocks':
            return self.send(srcon_packet(words[1], words[2], bytes.fromhex(words[3])))
        if kind == 'rebind':
            return self.bind()
        if kind == 'recv':
            return self.receive(wait_argument(words))
        if kind == 'pstable':
            self.reader.player_size = int(words[1])
            self.reader.player_fields = [tuple(int(x) for x in w.split(':')) for w in words[2:]]
            return 'ok'
        if kind == 'message':
            return self.receive_message(wait_argument(words))
        if kind == 'lossy':
            self.loss_interval = int(words[1])
            return 'ok'
        if kind == 'queue':
            return 'queued %d' % self.queue(line.split(None, 1)[1].rstrip('\n'))
        if kind == 'download':
            return self.download_step(int(words[1]), int(words[2]))
        if kind == 'dlsave':
            with open(words[1], 'wb') as out:
                out.write(self.download.data)
            return 'saved %d' % len(self.download.data)
        if kind == 'packet':
            held = {'id': self.info(1, 'sv_serverid') or '0', 'ack': str(self.channel.incoming),
                    'rel': str(self.reader.last_command)}
            items = []
            for item in words[2:]:
                key, _, value = item.partition('=')
                items.append(key + '=' + held[key] if value == '@' and key in held else item)
            sequence, data = self.packets.packet(int(words[1]), items)
            self.send(data)
            return 'sent %d' % sequence
        if kind == 'entities':
            return 'entities' + ''.join(' %d:%s' % (n, state_hex(self.reader.entities[n]))
                                        for n in sorted(self.reader.entities))
        if kind == 'baseline':
            state = self.reader.baselines.get(int(words[1]))
            return 'baseline ' + (state_hex(state) if state else 'none')
        if kind == 'playerstate':
            return 'playerstate ' + state_hex(self.reader.playerstate)
        if kind == 'configstring':
            text = self.reader.configstrings.get(int(words[1]))
            return 'configstring ' + (text.hex() if text is not None else 'none')
        if kind == 'info':
            value = self.info(int(words[1]), words[2])
            return 'info' + (' ' + value if value is not None else '')
        return 'unknown ' + kind

    def info(self, index, key):
        """A key's value in an info-string configstring, or None."""
        text = self.reader.configstrings.get(index)
        if text is None:
            return None
        parts = text.decode('latin-1').split('\\')
        # The text begins with a backslash: pairs follow the empty first part.
        for i in range(1, len(parts) - 1, 2):
            if parts[i] == key:
                return parts[i + 1]
        return None


def wait_argument(words):
    return int(words[1]) if len(words) > 1 else 0


def state_hex(slots):
    return b''.join((v & 0xFFFFFFFF).to_bytes(4, 'little') for v in slots).hex()


def main():
    client = Client(sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None)
    print('port %d' % client.sock.getsockname()[1], flush=True)
    for line in sys.stdin:
        print(client.run(line), flush=True)


if __name__ == '__main__':
    main()
