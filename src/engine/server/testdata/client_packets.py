"""A player's packets to a game server over its sequenced channel, for the server's tests.

Packet: a little-endian 32-bit sequence number, the 16-bit qport, then a packed message
(written with the plain coder of huffman_reference.py) built from items in order:
  id=N ack=N rel=N      a 32-bit value each: the server id, the last server message and the
                        last reliable server command received
  cmd=N:HEX             clc_clientCommand (4), the 32-bit command number, the text and a 0
  move=CMDS             clc_move (2), the command count and the commands
  movenodelta=CMDS      the same with clc_moveNoDelta (3)
  count=N               with the next move: this count byte instead of the number given
  eof                   clc_EOF (5)
  byte=N                one byte of that value
CMDS: user commands joined by "/", each "time,angle0,angle1,angle2,forward,right,up,
buttons0,buttons1,value,value2,doubleTap" (values left out are 0). Each is delta-coded
against the one before it, the first against all zeros:
  time: 1 and 8 bits of the difference when it is 0..255, else 0 and 32 bits of the time;
  1 bit "changed", then when changed each field as 0 (unchanged) or 1 and its value:
  angles 16 bits each, the three movements, the two button bytes and the two values
  8 bits each, doubleTap 3 bits.
"""
CLC_MOVE, CLC_MOVE_NO_DELTA, CLC_CLIENT_COMMAND, CLC_EOF = 2, 3, 4, 5
FIELD_WIDTHS = [16, 16, 16, 8, 8, 8, 8, 8, 8, 8, 3]


def parse_command(text):
    values = [int(v) for v in text.split(',')] if text else []
    return values + [0] * (12 - len(values))


def write_command(writes, before, command):
    step = command[0] - before[0]
    if 0 <= step < 256:
        writes += [(1, 1), (8, step)]
    else:
        writes += [(1, 0), (32, command[0])]
    if command[1:] == before[1:]:
        writes.append((1, 0))
        return
    writes.append((1, 1))
    for old, new, width in zip(before[1:], command[1:], FIELD_WIDTHS):
        if old == new:
            writes.append((1, 0))
        else:
            writes += [(1, 1), (width, new & ((1 << width) - 1))]


class PacketWriter:
    def __init__(self, packed):
        self.packed = packed
        self.sequence = 0

    def packet(self, qport, items):
        writes = []
        count = None
        for item in items:
            key, _, value = item.partition('=')
            if key in ('id', 'ack', 'rel'):
                writes.append((32, int(value)))
            elif key == 'cmd':
                number, _, text = value.partition(':')
                writes += [(8, CLC_CLIENT_COMMAND), (32, int(number))]
                writes += [(8, b) for b in bytes.fromhex(text)] + [(8, 0)]
            elif key in ('move', 'movenodelta'):
                commands = [parse_command(c) for c in value.split('/')]
                writes += [(8, CLC_MOVE if key == 'move' else CLC_MOVE_NO_DELTA),
                           (8, len(commands) if count is None else count)]
                before = [0] * 12
                for command in commands:
                    write_command(writes, before, command)
                    before = command
                count = None
            elif key == 'count':
                count = int(value)
            elif key == 'eof':
                writes.append((8, CLC_EOF))
            elif key == 'byte':
                writes.append((8, int(value)))
            else:
                raise SystemExit('unknown packet item ' + item)
        self.sequence += 1
        header = self.sequence.to_bytes(4, 'little') + (qport & 0xFFFF).to_bytes(2, 'little')
        return self.sequence, header + self.packed.write(writes)
