#!/usr/bin/env python3
"""A second reader of entity deltas in packed messages, field by field.

It carries its own copy of the entity field table as the wire format defines it and reads
values with the plain packed coder of huffman_reference.py, so that a wrong row, offset or
width in the engine's table, or a wrong float coding, shows as a disagreement.

Usage: entity_delta_reference.py COMMANDS OUTPUT
Command lines:
  B <number> <62 slots in hex>   the base state of an entity (default: all slots 0)
  M <hex>                        a packed message: entity deltas, each after its 13-bit
                                 entity number, up to the number 8191
Answer lines, one entity after another in message order:
  <number> removed
  <number> <slot> <value> <field>  for every slot, 0 (the number) to 61, in slot order
"""

import struct
import sys

from huffman_reference import BitReader, Packed

END_OF_ENTITIES = 8191
SLOTS = 62
FLOAT = 0

# Name, byte offset in the state, width (0 = float), in wire order.
FIELDS = [
    ('eType', 4, 8), ('eFlags', 8, 24),
    ('pos.trType', 12, 8), ('pos.trTime', 16, 32), ('pos.trDuration', 20, 32),
    ('pos.trBase[ 0 ]', 24, 0), ('pos.trBase[ 1 ]', 28, 0), ('pos.trBase[ 2 ]', 32, 0),
    ('pos.trDelta[ 0 ]', 36, 0), ('pos.trDelta[ 1 ]', 40, 0), ('pos.trDelta[ 2 ]', 44, 0),
    ('apos.trType', 48, 8), ('apos.trTime', 52, 32), ('apos.trDuration', 56, 32),
    ('apos.trBase[ 0 ]', 60, 0), ('apos.trBase[ 1 ]', 64, 0), ('apos.trBase[ 2 ]', 68, 0),
    ('apos.trDelta[ 0 ]', 72, 0), ('apos.trDelta[ 1 ]', 76, 0), ('apos.trDelta[ 2 ]', 80, 0),
    ('time', 84, 32), ('time2', 88, 32),
    ('origin[ 0 ]', 92, 0), ('origin[ 1 ]', 96, 0), ('origin[ 2 ]', 100, 0),
    ('origin2[ 0 ]', 104, 0), ('origin2[ 1 ]', 108, 0), ('origin2[ 2 ]', 112, 0),
    ('angles[ 0 ]', 116, 0), ('angles[ 1 ]', 120, 0), ('angles[ 2 ]', 124, 0),
    ('angles2[ 0 ]', 128, 0), ('angles2[ 1 ]', 132, 0), ('angles2[ 2 ]', 136, 0),
    ('otherEntityNum', 140, 13), ('otherEntityNum2', 144, 13), ('groundEntityNum', 148, 13),
    ('loopSound', 156, 8), ('constantLight', 152, 32),
    ('modelindex', 160, 9), ('modelindex2', 164, 9),
    ('frame', 172, 16), ('clientNum', 168, 8), ('solid', 176, 24),
    ('event', 180, 10), ('eventParm', 184, 8), ('eventSequence', 188, 8),
    ('events[ 0 ]', 192, 8), ('events[ 1 ]', 196, 8), ('events[ 2 ]', 200, 8), ('events[ 3 ]', 204, 8),
    ('eventParms[ 0 ]', 208, 8), ('eventParms[ 1 ]', 212, 8), ('eventParms[ 2 ]', 216, 8),
    ('eventParms[ 3 ]', 220, 8),
    ('weapon', 224, 8), ('legsAnim', 228, 10), ('torsoAnim', 232, 10),
    ('generic1', 240, 10), ('misc', 236, 16), ('weaponAnim', 244, 10),
]
assert len(FIELDS) == 61


class Stream:
    """Packed reads one after another: raw low bits, then whole bytes through the fixed code."""

    def __init__(self, packed, data):
        self.tree = packed.tree
        self.reader = BitReader(data, len(data))

    def read(self, width):
        raw = width % 8
        value = 0
        for i in range(raw):
            value |= self.reader.bit() << i
        for shift in range(raw, width, 8):
            value |= self.tree.decode(self.reader) << shift
        return value & 0xFFFFFFFF


def read_float(stream):
    if stream.read(1) == 0:
        whole = stream.read(13) - 4096
        return struct.unpack('<I', struct.pack('<f', float(whole)))[0]
    return stream.read(32)


def read_entity(stream, number, base):
    """The state after the delta, or None when the entity was removed."""
    if stream.read(1):
        return None
    state = list(base)
    state[0] = number
    if stream.read(1) == 0:
        return state
    count = stream.read(8)
    if count > len(FIELDS):
        raise SystemExit('invalid entityState field count %d' % count)
    for name, offset, width in FIELDS[:count]:
        if stream.read(1) == 0:
            continue
        if stream.read(1) == 0:
            value = 0
        elif width == FLOAT:
            value = read_float(stream)
        else:
            value = stream.read(width)
        state[offset // 4] = value
    return state


def main():
    bases = {}
    answers = []
    packed = Packed()
    slot_names = ['number'] * SLOTS
    for name, offset, _ in FIELDS:
        slot_names[offset // 4] = name
    with open(sys.argv[1]) as commands:
        for line in commands:
            words = line.split()
            if not words:
                continue
            if words[0] == 'B':
                slots = [int(w, 16) for w in words[2:]]
                assert len(slots) == SLOTS
                bases[int(words[1])] = slots
            elif words[0] == 'M':
                stream = Stream(packed, bytes.fromhex(words[1]))
                while True:
                    number = stream.read(13)
                    if number == END_OF_ENTITIES:
                        break
                    state = read_entity(stream, number, bases.get(number, [0] * SLOTS))
                    if state is None:
                        answers.append('%d removed' % number)
                        continue
                    for slot, value in enumerate(state):
                        answers.append('%d %d %08x %s' % (number, slot, value, slot_names[slot]))
            else:
                raise SystemExit('unknown command ' + words[0])
    with open(sys.argv[2], 'w') as output:
        output.write('\n'.join(answers) + '\n')


if __name__ == '__main__':
    main()
