"""A player's reading of what a game server sends over its sequenced channel, for the
server's tests: the channel's packets and fragments, then the packed message with its
server commands, gamestate and delta-coded snapshots. Values are read with the plain coder
of huffman_reference.py and entities with entity_delta_reference.py, both beside the
network tests.

Channel packets from a server: a little-endian 32-bit sequence (bit 31 marks a fragment),
for a fragment a 16-bit start and a 16-bit length (1300 means more follow), then the bytes
of the packed message.

Message items, as MessageReader.read lists them:
  ack=N                      the last client command the server ran
  cmd:N:HEX                  a reliable server command
  gamestate:N cs:I ... baseline:E ... client:C
  snap:TIME:DELTA:FLAGS:AREAHEX count=N added=LIST removed=LIST
                             LIST: entity numbers joined by "," or "-" for none;
                             "nobase" instead when the delta's base frame is unknown
  block:N:LEN[:SIZE]         download block N of LEN bytes (0 ends the file); block 0
                             carries the file's size
  redirect:URLHEX:SIZE:OFFSET
                             the file is to be fetched from the URL; OFFSET is where the
                             file's name starts in it
  dlerror:HEX                the download was refused with this text
  nop                        filler
  eof                        end of the message; "end" when it stops without one
  bad:OP                     an opcode the reader does not know (reading stops)
"""
import entity_delta_reference

FRAGMENT_SIZE = 1300
ENTITY_SLOTS = 62
END_OF_ENTITIES = 8191
FLOAT = 0
BLOCK = 99

SVC_NOP, SVC_GAMESTATE, SVC_CONFIGSTRING, SVC_BASELINE = 1, 2, 3, 4
SVC_SERVERCOMMAND, SVC_DOWNLOAD, SVC_SNAPSHOT, SVC_EOF = 5, 6, 7, 8
REDIRECT_BLOCK = 0xFFFF


def signed(value, width):
    value &= (1 << width) - 1
    return value - (1 << width) if value >> (width - 1) else value


class Channel:
    """The receiving end of a server's sequenced channel."""

    def __init__(self):
        self.incoming = 0
        self.fragment_sequence = 0
        self.fragments = bytearray()
        self.fragment_count = 0

    def accept(self, data):
        """(sequence, fragments, message bytes) once a message is whole, else None."""
        if len(data) < 4:
            return None
        word = int.from_bytes(data[:4], 'little')
        sequence = word & 0x7FFFFFFF
        if sequence <= self.incoming:
            return None
        if not word >> 31:
            self.incoming = sequence
            return sequence, 0, data[4:]
        if len(data) < 8:
            return None
        start = int.from_bytes(data[4:6], 'little')
        length = int.from_bytes(data[6:8], 'little')
        if sequence != self.fragment_sequence:
            self.fragment_sequence = sequence
            self.fragments = bytearray()
            self.fragment_count = 0
        if start != len(self.fragments) or length > len(data) - 8:
            return None
        self.fragments += data[8:8 + length]
        self.fragment_count += 1
        if length == FRAGMENT_SIZE:
            return None
        self.incoming = sequence
        return sequence, self.fragment_count, bytes(self.fragments)


class MessageReader:
    def __init__(self, packed):
        self.packed = packed
        self.player_size = 0
        self.player_fields = []  # (bits, offset) in wire order
        self.configstrings = {}
        self.baselines = {}
        self.frames = {}  # message sequence -> (player state, {number: entity state})
        self.entities = {}
        self.playerstate = []
        self.download_blocks = []  # (number, size or None, bytes) of the last message read
        # The number of the last reliable server command received, for the acknowledge.
        self.last_command = 0

    def read(self, sequence, body):
        stream = entity_delta_reference.Stream(self.packed, body)
        limit = len(body) * 8

        def past_end():
            return stream.reader.position > limit

        self.download_blocks = []
        items = ['ack=%d' % signed(stream.read(32), 32)]
        while True:
            op = stream.read(8)
            if past_end():
                items.append('end')
                break
            if op == SVC_EOF:
                items.append('eof')
                break
            if op == SVC_NOP:
                items.append('nop')
            elif op == SVC_SERVERCOMMAND:
                number = signed(stream.read(32), 32)
                self.last_command = max(self.last_command, number)
                items.append('cmd:%d:%s' % (number, self.read_string(stream, 1023).hex()))
            elif op == SVC_GAMESTATE:
                if not self.read_gamestate(stream, items):
                    break
            elif op == SVC_SNAPSHOT:
                if not self.read_snapshot(stream, sequence, items):
                    break
            elif op == SVC_DOWNLOAD:
                self.read_download(stream, items)
            else:
                items.append('bad:%d' % op)
                break
        return items

    @staticmethod
    def read_string(stream, longest):
        text = bytearray()
        while len(text) < longest:
            value = stream.read(8)
            if value == 0:
                break
            text.append(value)
        return bytes(text)

    def read_download(self, stream, items):
        block = stream.read(16)
        if block == REDIRECT_BLOCK:
            url = self.read_string(stream, 1023)
            size = signed(stream.read(32), 32)
            offset = signed(stream.read(32), 32)
            items.append('redirect:%s:%d:%d' % (url.hex(), size, offset))
            return
        size = None
        if block == 0:
            size = signed(stream.read(32), 32)
            if size == -1:
                items.append('dlerror:%s' % self.read_string(stream, 1023).hex())
                return
        length = stream.read(16)
        data = bytes(stream.read(8) for _ in range(length))
        items.append('block:%d:%d' % (block, length) + ('' if size is None else ':%d' % size))
        self.download_blocks.append((block, size, data))

    def read_gamestate(self, stream, items):
        self.configstrings = {}
        self.baselines = {}
        self.frames = {}
        sequence = signed(stream.read(32), 32)
        self.last_command = max(self.last_command, sequence)
        items.append('gamestate:%d' % sequence)
        while True:
            op = stream.read(8)
            if op == SVC_EOF:
                break
            if op == SVC_CONFIGSTRING:
                index = signed(stream.read(16), 16)
                self.configstrings[index] = self.read_string(stream, 8191)
                items.append('cs:%d' % index)
            elif op == SVC_BASELINE:
                number = stream.read(13)
                self.baselines[number] = entity_delta_reference.read_entity(stream, number, [0] * ENTITY_SLOTS)
                items.append('baseline:%d' % number)
            else:
                items.append('bad:%d' % op)
                return False
        items.append('client:%d' % signed(stream.read(32), 32))
        return True

    def read_playerstate(self, stream, base):
        state = list(base)
        count = stream.read(8)
        if count > len(self.player_fields):
            raise SystemExit('invalid playerState field count %d' % count)
        for bits, offset in self.player_fields[:count]:
            if stream.read(1) == 0:
                continue
            slot = offset // 4
            if bits == BLOCK:
                mask = stream.read(16)
                for k in range(16):
                    if mask >> k & 1:
                        state[slot + k] = signed(stream.read(16), 16)
            elif bits == FLOAT:
                state[slot] = entity_delta_reference.read_float(stream)
            elif bits < 0:
                state[slot] = signed(stream.read(-bits), -bits)
            else:
                state[slot] = stream.read(bits)
        return state

    def read_snapshot(self, stream, sequence, items):
        time = signed(stream.read(32), 32)
        delta = stream.read(8)
        flags = stream.read(8)
        areabytes = stream.read(8)
        areas = bytes(stream.read(8) for _ in range(areabytes))
        items.append('snap:%d:%d:%d:%s' % (time, delta, flags, areas.hex() or '-'))
        if delta == 0:
            base_ps, base_entities = [0] * (self.player_size // 4), {}
        elif sequence - delta in self.frames:
            base_ps, base_entities = self.frames[sequence - delta]
        else:
            items.append('nobase')
            return False
        playerstate = self.read_playerstate(stream, base_ps)
        count = signed(stream.read(16), 16)
        entities = {}
        old = sorted(base_entities)
        index = 0
        added, removed = [], []
        while True:
            number = stream.read(13)
            if number == END_OF_ENTITIES:
                break
            while index < len(old) and old[index] < number:
                entities[old[index]] = base_entities[old[index]]
                index += 1
            if index < len(old) and old[index] == number:
                base = base_entities[number]
                index += 1
            else:
                base = self.baselines.get(number, [0] * ENTITY_SLOTS)
                added.append(number)
            state = entity_delta_reference.read_entity(stream, number, base)
            if state is None:
                removed.append(number)
            else:
                entities[number] = state
        for number in old[index:]:
            entities[number] = base_entities[number]
        items.append('count=%d' % count)
        items.append('added=' + (','.join(map(str, added)) or '-'))
        items.append('removed=' + (','.join(map(str, removed)) or '-'))
        self.frames[sequence] = (playerstate, entities)
        self.entities = entities
        self.playerstate = playerstate
        return True
