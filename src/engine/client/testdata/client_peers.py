#!/usr/bin/env python3
"""Runs the engine as a client against its peers and reports what happened, one finding a line.

It knows the wire format only: out-of-band packets are four 0xFF bytes and one line of text;
a "connect" packet carries the marker and "connect " in clear and the rest coded with the
adaptive Huffman coder of the reference coder beside the network tests.

Usage: client_peers.py MODE ENGINE [ENGINE ARGUMENTS...]
  standin    a stand-in server on 127.0.0.1 (two sockets: the one the client is told, and a
             second one that answers the challenge), then the engine with
             "+connect 127.0.0.1:PORT" appended
  ourserver  the engine as a server ("+map" given in the arguments, "{port}" replaced by a free
             port) and a second engine as its client
  localmap   one engine that starts the map itself ("+map" in the arguments)
  browser    the engine as a server as for ourserver, with "rcon.server.password" "pw" and
             "server.private" 0 set in its arguments, and a second engine that pings it, asks its status and runs
             "status" on it through the remote console at the levels 0, 1 and 2
  game       as ourserver (arguments SERVER... --client CLIENT...), the client playing the
             map with the test cgame until it leaves: snapshots, configstrings, the
             snapshot trace of cl_shownet 3, a map_restart run on the server, then
             "disconnect"; with --relay before --client the client joins through a relay
             on 127.0.0.1 that loses every tenth datagram in each direction, makes the
             server code snapshots against a message the client lost (the client must
             discard them and keep the full snapshot it then asks for), and reads the
             client's packets of the disconnect (three in a row)
  demo       as ourserver, the client recording 20 s of the game to demos/e2e.dm_86, then
             playing it back with the test cgame to "Demo completed", then again with
             "demo.timedemo" on: its report, and the time rendered in each frame
  download   as ourserver, the client lacking a package of the server's; with
             "--host FOLDER MARKER" before --client a package host (package_host.py beside this
             script) serves FOLDER, answering PAKSERVER by MARKER, and "{www}" in the server's
             words is its base URL. Findings: the client active, then each path the host was
             asked for
  timedemo   as ourserver (arguments SERVER... --span MS --plays N --client CLIENT...), the
             client recording MS ms of the game to demos/bench.dm_86, then playing it N times
             as a time demo: "recorded", then "timedemo FRAMES SECONDS" for each play, the
             seconds from the report's frame rate
  mumble     as ourserver with the test sgame's "game-walk" scenario and a Mumble link object
             made by mumble_link.py beside this script (removed at the end); the client,
             linked, holds "+forward" until the snapshots' origin has moved more than 50
             units, then lets go: the link's avatar position follows the player's x, and
             once the player stands it is the snapshots' origin in the link's units
  walk       as ourserver with the test sgame's "game-walk" scenario, or one engine that
             starts the map itself when there is no --client: the player stands, walks
             while the client holds "+forward" (the sgame seeing forward moves of 127)
             until the snapshots' origin has moved more than 50 units, stops at
             "-forward" with no other move seen meanwhile, walks at 64 with "+speed" held
             too, and presses the cgame's buttons "+attack" and "+use" (bit values 1 and 4
             of the first button byte)
  scene      as ourserver, the client (an engine whose output carries a "recorded frame" line
             for each frame's executed render commands) playing the map with the test
             cgame's game mode for 20 s of game time: one scene every frame from a
             snapshot's origin, with the menu's pictures (one cut by its clip region), no drop; then a map_restart on the server clears the client's
             usercmds once; after the client quits, its cgame trace ("-set
             vm.cgame.logSyscalls on" in its arguments): the registrations inside message 1
             and one consume inside each draw message
  restart    as ourserver, the client active on the map runs "vid_restart", then "snd_restart":
             after each the cgame stops, a window and a renderer start again, a fresh cgame
             loads the map and the snapshots go on in the same connection; the client's words
             choose its audio device (ALSOFT_DRIVERS), and "listAudioSamples" shows whether
             audio came back after "snd_restart"
  sound      as ourserver (arguments SERVER... --wave FILE --hold FILE --client CLIENT...), the
             client's OpenAL output being the wave writer into the first FILE and its cgame
             the test cgame's screens mode, which holds its init while the second FILE
             exists and plays a 440 Hz tone at each start of the game. The client connects
             once its menu has played half a second: the left channel is silent before the
             game; the init draws a loading screen and holds until the file goes; the tone
             (its strongest frequency by numpy, and its RMS level) is heard once the game
             has started, again after "vid_restart" in the same file, and again after
             "snd_restart", which starts the file anew; "listAudioSamples" lists the tone
  restarttime as ourserver, the client started once the server runs: "first_start_ms N", the
             time from the client's launch to its first active state, then "vid_restart_ms N",
             from "vid_restart" in the game to the new cgame's init and the active state again
  screens    as sound without --wave (arguments SERVER... --hold FILE --client CLIENT...), the
             client in a 1280 x 720 window of a display of its own, with the test cgame's
             screens mode and "con_animationType" 0, started before the server and told
             to connect to it; the server starts on that port once these are seen; each picture is the
             window captured by ImageMagick's import: the connecting state's colour over
             the middle 960 x 720 with black bars beside it; "toggleConsole" shows the
             console's background and border over that colour; the loading state's colour
             while the cgame holds its init; in the game the map's view (neither state's
             colour, more than 100 colours) under the overlay (the menu's first pictures,
             grey 32 of the default image); "<command>: active again" after "vid_restart"
             and after "snd_restart", each with "<command> picture:" the map, the overlay
             and the size again; a line logged before the restarts is still in
             "condump", and "cvarlist" is unchanged
  errorbox   one engine with a window, on a display of its own, whose drop then fails with a
             fatal error: "fs_extrapaks" names a package that is not there and "demo_play"
             of a missing demo drops, so loading the base packages again fails. The error
             box is found among X's windows: "box: <its name> over the game window" when it
             is a dialog transient for the engine's window; Return closes it, and "exit N"
             is the engine's exit status
  idle       one engine, left alone for 10 s once it has started (and, with "+map" in the
             arguments, once its client is active): "cpu_pct N", the share of one core its
             process used meanwhile, read from /proc
  input      one engine that starts the map itself with the test cgame's "cgame-input" scenario,
             on a display of its own that only this script sends to (xdotool through XTEST,
             x_pointer_peer.py and x_close_peer.py beside this script as other X clients): its
             window found by class and focused, then a key and four characters of text reaching
             the cgame, a key bound to
             "+forward" and a mouse button bound to "+attack" reaching the sgame's usercmds,
             the pointer grabbed and hidden in mouse mode 0, relative motion turning the
             usercmd's yaw by -dx * sensitivity * m_yaw degrees (the words must set
             "sensitivity" and "m_yaw"), the console key opening the console, "echo hi"
             typed into its field and run by Enter (the words must set "cl_consoleCommand"
             empty), the key closing it, "in_restart" starting the input again, and the
             window's close message quitting
  console    one engine (on a display of its own, with "-homepath" and "-pakpath" in its
             arguments, the test cgame's "cgame-fill" scenario, a 1280 x 720 window,
             "cl_consoleFontScaling" and "con_animationType" 0), its graphical console
             opened and filled from standard input; each screenshotPNG, every pixel,
             against a picture worked out here from the console's layout rules and, per
             character, the glyph Pillow's FreeType renders from the package's font (or,
             with "cl_consoleFont" empty in a second engine, the package's bigchars cell):
             "<font> <step> matches" or how many pixels are off and where
The engine's console is its standard input; its output is collected and printed at the end
after a line "--- log".
"""

import os
import re
import select
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'network', 'testdata'))
import entity_delta_reference  # noqa: E402
import huffman_reference  # noqa: E402

import client_packet_reader  # noqa: E402

MARKER = b'\xff\xff\xff\xff'
WAIT = 60.0


class Engine:
    """An engine process whose output lines are gathered by a reader thread."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode('latin-1').rstrip('\n'))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def send(self, command):
        self.proc.stdin.write((command + '\n').encode('latin-1'))
        self.proc.stdin.flush()

    def wait_for(self, text, start=0, wait=WAIT):
        """Index of the first line from start on that contains text, or -1 at the end or
        after wait seconds (the guard time)."""
        return self.wait_until(lambda line: text in line, start, wait)

    def wait_until(self, test, start=0, wait=WAIT):
        """Index of the first line from start on for which test is true, or -1 at the end or
        after wait seconds (the guard time)."""
        deadline = time.monotonic() + wait
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if self.lines[i] is None:
                        return -1
                    if test(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    return -1
                self.cond.wait(left)

    def ask_until(self, command, text):
        """Sends the command until its answer holds text; True when it did."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            with self.cond:
                start = len(self.lines)
            # "clientinfo" ends with a line of dashes that marks the end of the answer.
            self.send(command if command == 'clientinfo' else command + '\nclientinfo')
            marker = self.wait_for('--------------------------------------', start)
            if marker < 0:
                return False
            with self.cond:
                if any(text in line for line in self.lines[start:marker] if line is not None):
                    return True
            select.select([], [], [], 0.05)
        return False

    def finish(self):
        try:
            self.send('quit')
        except BrokenPipeError:
            pass
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join()
        return '\n'.join(line for line in self.lines if line is not None)


def udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    return s


def receive(sock):
    """(milliseconds, data, sender) of the next datagram, or None after the guard time."""
    sock.settimeout(WAIT)
    try:
        data, sender = sock.recvfrom(65536)
    except socket.timeout:
        return None
    return time.monotonic() * 1000, data, sender


def oob(sock, to, text):
    sock.sendto(MARKER + text, to)


def decode_connect(data):
    plain = huffman_reference.decompress(data, 32768)
    return plain[4:].decode('latin-1')


def unquote(text):
    """The connect text's one argument: double quotes group, a backslash takes the next character."""
    out = []
    quoted = False
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text) and text[i + 1] in '\\"':
            out.append(text[i + 1])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        else:
            out.append(c)
        i += 1
    return ''.join(out)


def standin(argv):
    told = udp_socket()
    answering = udp_socket()
    port = told.getsockname()[1]
    engine = Engine(argv + ['+connect', '127.0.0.1:%d' % port])
    first = receive(told)
    second = receive(told)
    if not first or not second:
        print('no getchallenge')
        return engine
    print('first %s' % first[1][4:].decode('latin-1'))
    print('second %s' % second[1][4:].decode('latin-1'))
    print('interval %.1f' % (second[0] - first[0]))
    client = first[2]
    # Another host answers first: the handshake stays with the server asked.
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(('127.0.0.2', 0))
    oob(stranger, client, b'challengeResponse 999')
    # The server answers from another port of its host.
    oob(answering, client, b'challengeResponse 1234')
    request = receive(answering)
    if not request:
        print('no connect')
        return engine
    data = request[1]
    print('clear %s' % (data[:12] == MARKER + b'connect ' and 'ok' or repr(data[:12])))
    text = decode_connect(data)
    print('connect %s' % unquote(text[len('connect '):]))
    stranger.close()
    # A reply from the socket first told is from a different address now.
    oob(told, client, b'connectResponse')
    engine.wait_for('should have been')
    oob(answering, client, b'connectResponse')
    print('connected' if engine.ask_until('clientinfo', 'state: 4') else 'not connected')
    oob(answering, client, b'connectResponse')
    engine.wait_for('Dup connect received. Ignored.')
    answering.sendto(b'\x01\x02\x03', client)
    engine.wait_for('Runt packet')
    oob(answering, client, b'echo')
    oob(answering, client, b'echo hello')
    # A connected client also sends its sequenced packets; the reply is the next out-of-band one.
    echoed = receive(answering)
    while echoed and not echoed[1].startswith(MARKER):
        echoed = receive(answering)
    print('echo %s' % (echoed and echoed[1][4:].decode('latin-1')))
    oob(answering, client, b'error\nsomething went wrong')
    engine.wait_for('something went wrong')
    oob(answering, client, b'print\n[ERR_DIALOG]you are banned')
    engine.wait_for('you are banned')
    print('state after err_dialog %s' % ('disconnected' if engine.ask_until('clientinfo', 'state: 1') else 'unknown'))
    return engine


def free_port():
    s = udp_socket()
    port = s.getsockname()[1]
    s.close()
    return port


def start_server(argv, port=None):
    """The server engine of the words before "--client" on the port (a free one when None),
    once it has started: (engine, port, the client's words), or the engine and None when it
    did not start."""
    split = argv.index('--client')
    port = port or free_port()
    server = Engine([word.replace('{port}', str(port)) for word in argv[:split]])
    started = server.wait_for('----- Server Initialization -----')
    if started < 0 or server.wait_for('-----------------------------------', started + 1) < 0:
        print('server did not start')
        return server, None, None
    return server, port, argv[split + 1:]


def ourserver(argv):
    server, port, client_argv = start_server(argv)
    if port is None:
        return server
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    print('active' if client.ask_until('clientinfo', 'state: 8') else 'not active')
    print('server text' if client.ask_until('clientinfo', 'Server: 127.0.0.1:%d' % port) else 'no server text')
    # The status table's address column: the local client shows as "loopback".
    print('listed' if server.ask_until('status', ' 127.0.0.1 ') else 'not listed')
    log = client.finish()
    print('--- client log')
    print(log)
    return server


def localmap(argv):
    engine = Engine(argv)
    print('active' if engine.ask_until('clientinfo', 'state: 8') else 'not active')
    print('loopback' if engine.ask_until('clientinfo', 'Server: loopback') else 'not loopback')
    return engine


def browser(argv):
    server, port, client_argv = start_server(argv)
    if port is None:
        return server
    client = Engine(client_argv)
    if client.wait_for('--- Common Initialization Complete ---') < 0:
        print('client did not start')
        return server
    address = '127.0.0.1:%d' % port
    with client.cond:
        start = len(client.lines)
    client.send('ping %s' % address)
    print('ping answered' if client.wait_for('ping time ', start) >= 0 else 'no ping answer')
    with client.cond:
        start = len(client.lines)
    client.send('serverstatus %s' % address)
    settings = client.wait_for('Server settings:', start)
    players = client.wait_for('num: score: ping: name:', max(settings, 0))
    print('status printed' if settings >= 0 and players >= 0 else 'no status')
    client.send('set rcon.client.password pw')
    client.send('set rcon.client.destination %s' % address)
    for level in range(3):
        client.send('set rcon.client.secure %d' % level)
        # The server ignores rcon packets that follow the previous one within 180 ms: the
        # request is repeated at longer intervals until the answer shows.
        found = -1
        deadline = time.monotonic() + WAIT
        while found < 0 and time.monotonic() < deadline:
            with client.cond:
                start = len(client.lines)
            client.send('rcon status')
            found = client.wait_for('(end server status)', start, 0.5)
        print('rcon %d %s' % (level, 'answered' if found >= 0 else 'unanswered'))
    log = client.finish()
    print('--- client log')
    print(log)
    return server


class Relay:
    """A UDP relay on 127.0.0.1 to a server port that drops every tenth datagram it is given
    in each direction; the client is whoever sent the first datagram. It reads the client's
    sequenced packets as they pass (before any loss) and the start of the server's, up to the
    snapshot's delta byte.

    On request it makes the client lose the base of a delta: it drops the next server
    message that carries a snapshot and rewrites the acknowledgement of the client's delta
    moves to name that message, as if the client had received it, until the client has been
    sent a snapshot coded against it and has then asked for one without delta; meanwhile it
    forwards no other snapshot."""

    def __init__(self, server_port):
        self.outside = udp_socket()
        self.inside = udp_socket()
        self.server = ('127.0.0.1', server_port)
        self.port = self.outside.getsockname()[1]
        self.client = None
        self.counts = {'up': 0, 'down': 0}
        self.dropped = {'up': 0, 'down': 0}
        self.packed = huffman_reference.Packed()
        self.cond = threading.Condition()
        # (sequence, items) of every sequenced client packet, in the order they came.
        self.client_packets = []
        # The lost base: 'wanted', 'rewriting' once the message is lost, 'coded' once a
        # snapshot coded against it went to the client, 'done' at its move without delta.
        self.lost_base = None
        self.lost_message = None
        self.coded_against_lost = None
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def force_lost_base(self):
        with self.cond:
            self.lost_base = 'wanted'

    def wait_lost_base(self):
        """(state, the lost message, the first message coded against it) once the client has
        asked for a snapshot without delta ('done'), or as they are after the guard time."""
        deadline = time.monotonic() + WAIT
        with self.cond:
            while self.lost_base != 'done':
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(left)
            return self.lost_base, self.lost_message, self.coded_against_lost

    def packets_since(self, start):
        with self.cond:
            return list(self.client_packets[start:])

    def _lost(self, direction):
        self.counts[direction] += 1
        if self.counts[direction] % 10 == 0:
            self.dropped[direction] += 1
            return True
        return False

    def _up(self, data):
        sequenced = len(data) >= 6 and not data.startswith(MARKER)
        fragment = sequenced and data[3] & 0x80
        items = client_packet_reader.read_packet(self.packed, data[6:]) if sequenced and not fragment else []
        with self.cond:
            if sequenced and not fragment:
                self.client_packets.append((int.from_bytes(data[:4], 'little'), items))
                self.cond.notify_all()
            if self._lost('up'):
                return
            if self.lost_base == 'coded' and any(item.startswith('move=3:') for item in items):
                self.lost_base = 'done'
                self.cond.notify_all()
            if self.lost_base in ('rewriting', 'coded') and any(item.startswith('move=2:') for item in items):
                data = self._with_ack(data, self.lost_message)
        self.inside.sendto(data, self.server)

    def _with_ack(self, data, ack):
        """The packet with its second 32-bit value replaced; the bits after it are kept, which
        the fixed code of packed messages allows."""
        stream = entity_delta_reference.Stream(self.packed, data[6:])
        server_id = stream.read(32)
        stream.read(32)
        bits = []
        for value in (server_id, ack & 0xFFFFFFFF):
            for _ in range(4):
                bits += self.packed.codes[value & 255]
                value >>= 8
        body = data[6:]
        bits += [(body[i // 8] >> (i % 8)) & 1 for i in range(stream.reader.position, len(body) * 8)]
        out = bytearray((len(bits) + 7) // 8)
        for i, bit in enumerate(bits):
            out[i // 8] |= bit << (i % 8)
        return data[:6] + bytes(out)

    def _snapshot_base(self, data):
        """(message number, delta byte) of a whole server message that carries a snapshot
        after its acknowledgement and server commands, or None."""
        if len(data) < 4 or data.startswith(MARKER) or data[3] & 0x80:
            return None
        number = int.from_bytes(data[:4], 'little')
        stream = entity_delta_reference.Stream(self.packed, data[4:])
        stream.read(32)
        while True:
            op = stream.read(8)
            if op == 1:
                continue
            if op == 5:
                stream.read(32)
                while stream.read(8) not in (0, 0xFF):
                    pass
                continue
            if op != 7:
                return None
            stream.read(32)
            return number, stream.read(8)

    def _down(self, data):
        snapshot = self._snapshot_base(data)
        with self.cond:
            # The server codes no snapshot against a message 29 or more before the one it
            # writes: a slow client's next packet may come too late, and another is lost.
            if snapshot and self.lost_base == 'rewriting' and snapshot[0] - self.lost_message > 28:
                self.lost_base = 'wanted'
            if snapshot and self.lost_base == 'wanted':
                self.lost_base = 'rewriting'
                self.lost_message = snapshot[0]
                return
            if self._lost('down'):
                return
            coded = snapshot and snapshot[1] and snapshot[0] - snapshot[1] == self.lost_message
            if coded and self.lost_base == 'rewriting':
                self.lost_base = 'coded'
                self.coded_against_lost = snapshot[0]
            elif snapshot and not coded and self.lost_base == 'coded':
                # Until it asks for a full snapshot the client gets no snapshot it could keep:
                # a slow client would otherwise have a newer one before it next sends.
                return
        self.outside.sendto(data, self.client)

    def _run(self):
        while self.running:
            ready, _, _ = select.select([self.outside, self.inside], [], [], 0.2)
            for sock in ready:
                data, sender = sock.recvfrom(65536)
                if sock is self.outside:
                    self.client = sender
                    self._up(data)
                elif self.client is not None:
                    self._down(data)

    def stop(self):
        self.running = False
        self.thread.join()


SNAPSHOT_LINE = re.compile(r'testcgame snapshot (-?\d+) (-?\d+) origin ')
TRACE_LINE = re.compile(r'^   snapshot:(-?\d+)  delta:(-?\d+)  ping:(-?\d+)')


def lines_matching(engine, pattern, start=0):
    with engine.cond:
        found = []
        for line in engine.lines[start:]:
            if line is None:
                break
            match = pattern.search(line)
            if match:
                found.append(match)
        return found


def wait_count(engine, pattern, count, start=0):
    """The matches from start on once there are count of them, or what there is after the
    guard time."""
    deadline = time.monotonic() + WAIT
    with engine.cond:
        while True:
            found = lines_matching(engine, pattern, start)
            left = deadline - time.monotonic()
            if len(found) >= count or left <= 0 or (engine.lines and engine.lines[-1] is None):
                return found
            engine.cond.wait(left)


def game(argv):
    split = argv.index('--client')
    use_relay = '--relay' in argv[:split]
    server_argv = [word for word in argv[:split] if word != '--relay']
    port = free_port()
    server = Engine([word.replace('{port}', str(port)) for word in server_argv])
    started = server.wait_for('----- Server Initialization -----')
    if started < 0 or server.wait_for('-----------------------------------', started + 1) < 0:
        print('server did not start')
        return server
    relay = Relay(port) if use_relay else None
    client = Engine(argv[split + 1:] + ['+connect', '127.0.0.1:%d' % (relay.port if relay else port)])
    try:
        play(server, client, relay)
    finally:
        if relay:
            relay.stop()
    print('--- client log')
    print(client.finish())
    return server


def wait_for_delta(engine):
    """The (snapshot, delta) pairs of the cl_shownet 3 trace once one of them is a delta, or
    what there is after the guard time. A slow client (a sanitizer build on a busy machine)
    acknowledges late at first, and the server sends full snapshots until an acknowledged
    one is recent enough to code against."""
    deadline = time.monotonic() + WAIT
    with engine.cond:
        while True:
            traces = [(int(m.group(1)), int(m.group(2))) for m in lines_matching(engine, TRACE_LINE)]
            left = deadline - time.monotonic()
            if any(delta > 0 for _, delta in traces[1:]) or left <= 0 or (engine.lines and engine.lines[-1] is None):
                return traces
            engine.cond.wait(left)


def play(server, client, relay):
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return
    print('active')
    # The map's start, then the frames: init, the netcode table, active frame and screen.
    init = client.wait_for('testcgame init ')
    netcode = client.wait_for('testcgame netcode', init + 1) if init >= 0 else -1
    frame = client.wait_for('testcgame activeframe ', netcode + 1) if netcode >= 0 else -1
    screen = client.wait_for('testcgame drawscreen state=8', frame + 1) if frame >= 0 else -1
    print('cgame trace' if screen >= 0 else 'cgame trace %d %d %d %d' % (init, netcode, frame, screen))
    snapshots = wait_count(client, SNAPSHOT_LINE, 20)
    numbers = [int(m.group(1)) for m in snapshots]
    times = [int(m.group(2)) for m in snapshots]
    # A client on the same host may get several snapshots of one server frame.
    rising = len(numbers) >= 20 and all(a < b for a, b in zip(numbers, numbers[1:])) \
        and all(a <= b for a, b in zip(times, times[1:])) and times[0] < times[-1]
    print('snapshots rise' if rising else 'snapshots %s at %s' % (numbers, times))
    traces = wait_for_delta(client)
    if traces and traces[0][1] == -1 and any(delta > 0 for _, delta in traces[1:]):
        print('first snapshot full, then deltas')
    else:
        print('snapshot trace %s' % traces[:5])
    with client.cond:
        start = len(client.lines)
    client.send('configstrings')
    at = client.wait_for('mapname\\hydronex2', start)
    print('configstrings' if at >= 0 and re.match(r'^ {3}0: ', client.lines[at]) else 'no map name')

    with client.cond:
        start = len(client.lines)
    server.send('map_restart 0')
    # The restart reaches the cgame with a snapshot; later snapshots must not bring it again.
    if client.wait_for('testcgame command map_restart', start) < 0:
        print('no map_restart')
    else:
        after = len(wait_count(client, SNAPSHOT_LINE, 20, start))
        restarts = sum(1 for line in client.lines[start:] if line and 'testcgame command map_restart' in line)
        print('map_restart once' if restarts == 1 and after >= 20 else 'map_restart %d times' % restarts)

    if relay:
        lose_base(client, relay)
        dropped = relay.dropped['up'] + relay.dropped['down']
        print('active through losses' if dropped >= 10 and client.ask_until('clientinfo', 'state: 8')
              else 'lost %d datagrams' % dropped)

    with client.cond:
        start = len(client.lines)
    sent = len(relay.client_packets) if relay else 0
    client.send('disconnect')
    left = client.wait_for('testcgame shutdown', start)
    fresh = client.wait_for('testcgame startup', left + 1) if left >= 0 else -1
    menu = client.wait_for('testcgame glconfig', fresh + 1) if fresh >= 0 else -1
    print('fresh menu module' if menu >= 0 else 'no fresh module')
    # The slot waits out the zombie time before it is free for a new player.
    print('slot freed' if server.ask_until('status', ' ZOMBIE 127.0.0.1 ') else 'slot kept')
    if relay:
        print(disconnect_packets(relay.packets_since(sent)))


def lose_base(client, relay):
    """The relay makes the server code a snapshot against a message the client never got: the
    client discards that snapshot, asks for a full one with a move without delta, and the
    next snapshot it keeps is full."""
    start = mark(client)
    relay.force_lost_base()
    state, lost_message, coded = relay.wait_lost_base()
    if state != 'done':
        print('lost base %s at %s, coded in %s, no move without delta' % (lost_message, state, coded))
        return
    # The first snapshot kept after the one coded against the lost message.
    deadline = time.monotonic() + WAIT
    with client.cond:
        while True:
            traces = [(int(m.group(1)), int(m.group(2))) for m in lines_matching(client, TRACE_LINE, start)]
            after = [delta for number, delta in traces if number > coded]
            left = deadline - time.monotonic()
            if after or left <= 0 or (client.lines and client.lines[-1] is None):
                break
            client.cond.wait(left)
        notices = ('Delta from invalid frame (not supposed to happen!).', 'Delta frame too old.')
        discarded = any(any(text in line for text in notices) for line in client.lines[start:] if line)
    first = after[0] if after else None
    kept = [number for number, _ in traces]
    if discarded and first == -1 and lost_message not in kept and coded not in kept:
        print('lost base discarded, full snapshot asked and kept')
    else:
        print('lost base %d coded %d: discarded %s, next kept delta %s, kept %s' % (
            lost_message, coded, discarded, first, kept[-10:]))


def disconnect_packets(packets):
    """The client's last packets: three in a row, each with the one reliable "disconnect"."""
    text = 'disconnect'.encode('latin-1').hex()
    carrying = [(sequence, [item for item in items if item.startswith('cmd=') and item.endswith(':' + text)])
                for sequence, items in packets]
    carrying = [(sequence, found) for sequence, found in carrying if found]
    sequences = [sequence for sequence, _ in carrying]
    numbers = set(found[0] for _, found in carrying)
    later = [sequence for sequence, _ in packets if sequences and sequence > sequences[-1]]
    if len(carrying) == 3 and sequences == list(range(sequences[0], sequences[0] + 3)) and len(numbers) == 1 \
            and not later:
        return 'disconnect sent three times at once'
    return 'disconnect in packets %s, later packets %s' % (sequences, later)


def restart(argv):
    return against_our_server(argv, restart_twice)


def restart_time(argv):
    server, port, client_argv = start_server(argv)
    if port is None:
        return server
    launched = time.monotonic()
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    try:
        if not client.ask_until('clientinfo', 'state: 8'):
            print('not active')
            return server
        first = time.monotonic() - launched
        start = mark(client)
        restarted = time.monotonic()
        client.send('vid_restart')
        if client.wait_for('testcgame init ', start) < 0 or not client.ask_until('clientinfo', 'state: 8'):
            print('not active after vid_restart')
            return server
        again = time.monotonic() - restarted
        print('first_start_ms %.0f' % (1000 * first))
        print('vid_restart_ms %.0f' % (1000 * again))
    finally:
        print('--- client log')
        print(client.finish())
    return server


SCREEN_COLOURS = {2: (0.6, 0.2, 0.4), 6: (0.4, 0.2, 0.8)}  # the test cgame's Connecting, Loading
DRAW_SCREEN_LINE = re.compile('testcgame drawscreen ')


def capture_window():
    """The engine's window as ImageMagick's import reads it from X, an RGB array, or None."""
    import io
    import numpy
    from PIL import Image
    window = engine_window()
    if window is None:
        return None
    shot = subprocess.run(['import', '-window', window, 'png:-'], capture_output=True, timeout=WAIT)
    if shot.returncode != 0:
        return None
    return numpy.asarray(Image.open(io.BytesIO(shot.stdout)).convert('RGB')).astype(int)


def off_by(picture, expected, tolerance):
    """Pixels of the picture further than tolerance from expected in some channel."""
    import numpy
    return int(numpy.count_nonzero(numpy.abs(picture - numpy.asarray(expected)).max(axis=-1) > tolerance))


def state_screen(picture, state):
    """The finding for a frame of the cgame's fill in the state: the middle 960 x 720 in its
    colour and the bars black, each within 1 level."""
    import numpy
    if picture is None:
        return 'no capture'
    if picture.shape != (720, 1280, 3):
        return 'window %dx%d' % (picture.shape[1], picture.shape[0])
    middle = off_by(picture[:, 160:1120], 255.0 * numpy.array(SCREEN_COLOURS[state]), 1)
    bars = off_by(picture[:, :160], (0, 0, 0), 1) + off_by(picture[:, 1120:], (0, 0, 0), 1)
    if middle == 0 and bars == 0:
        return 'exact'
    return '%d off in the middle, %d in the bars (middle %s)' % (middle, bars, picture[360, 640])


def console_over(picture, state):
    """The console's background between its top border and its first text row, and that
    border, over the state's colour in the middle 960 columns: within 2 levels."""
    import numpy
    if picture is None:
        return 'no capture'
    fill = numpy.array(SCREEN_COLOURS[state])
    m = Layout(1280, 720, 1, 0)
    background = blend(255.0 * fill, numpy.array(CONSOLE[:3]), CONSOLE[3])
    border = blend(background, numpy.array((1.0, 1.0, 1.0)), 0.2)
    band = off_by(picture[m.top:m.top + m.pad_top, 160:1120], background, 2)
    line = off_by(picture[m.top - 1:m.top, 160:1120], blend(255.0 * fill, numpy.array((1.0, 1.0, 1.0)), 0.2), 2)
    left = off_by(picture[m.top:m.top + m.pad_top, m.sides - 1:m.sides], blend(0.0, numpy.array((1.0, 1.0, 1.0)), 0.2), 2)
    if band or line or left:
        return '%d off in the background, %d on the top border, %d on the left (wanted %s and %s)' % (
            band, line, left, background.round(1), border.round(1))
    return 'background and border'


def overlay(picture):
    """The test cgame's menu text: four 16 x 16 cells from (10, 10) of the default image's
    inside, grey 32 exactly."""
    if picture is None:
        return 'no capture'
    off = off_by(picture[10:26, 10:74], (32, 32, 32), 0)
    if off:
        return '%d off in the overlay (%s at its corner)' % (off, picture[10, 10])
    return '%dx%d, the overlay' % (picture.shape[1], picture.shape[0])


def game_screen(picture):
    """The game's frame: the view over the window below the menu's pictures holds the map,
    neither screen colour (under 1 % of it within 1 level of either) and more than 100
    distinct colours, with the overlay exact."""
    import numpy
    if picture is None:
        return 'no capture'
    view = picture[200:]
    pixels = view.shape[0] * view.shape[1]
    screen_pixels = sum(pixels - off_by(view, 255.0 * numpy.array(colour), 1) for colour in SCREEN_COLOURS.values())
    colours = len(numpy.unique(view.reshape(-1, 3), axis=0))
    if 100 * screen_pixels >= pixels or colours <= 100:
        return 'no map: %d pixels in a screen colour, %d colours (%s at the middle); %s' % (
            screen_pixels, colours, picture[picture.shape[0] // 2, picture.shape[1] // 2], overlay(picture))
    return 'the map and %s' % overlay(picture)


def settled_capture(engine, start, frames=5):
    """The window after frames more draw-screen lines from start on."""
    wait_count(engine, DRAW_SCREEN_LINE, frames, start)
    return capture_window()


def cvar_list(engine):
    start = mark(engine)
    engine.send('cvarlist')
    end = engine.wait_for(' cvars', start)
    with engine.cond:
        return sorted(line for line in engine.lines[start:end] if line is not None and not line.startswith('testcgame '))


def screens(argv):
    at = argv.index('--hold')
    hold = argv[at + 1]
    argv = argv[:at] + argv[at + 2:]
    split = argv.index('--client')
    # The server's port stays held until the server starts: the client's socket, on a port
    # of the system's choosing, could otherwise be given it.
    held = udp_socket()
    port = held.getsockname()[1]
    client = Engine(argv[split + 1:] + ['+connect', '127.0.0.1:%d' % port])
    try:
        start = client.wait_for('testcgame drawscreen state=2 ')
        print('connecting: %s' % state_screen(settled_capture(client, start), 2))
        start = mark(client)
        client.send('toggleConsole')
        print('console: %s' % console_over(settled_capture(client, start), 2))
        client.send('toggleConsole')
        held.close()
        server, port, _ = start_server(argv, port)
        if port is None:
            return server
        open(hold, 'w').close()
        start = mark(client)
        if client.wait_for('testcgame holding', start) < 0:
            print('loading: no hold')
            return server
        # The engine waits inside the cgame's init: only X shows the frame its update drew.
        time.sleep(0.5)
        print('loading: %s' % state_screen(capture_window(), 6))
        os.remove(hold)
        if not client.ask_until('clientinfo', 'state: 8'):
            print('game: not active')
            return server
        print('game: %s' % game_screen(settled_capture(client, mark(client))))
        start = mark(client)
        client.send('echo before-the-restarts')
        client.wait_for('before-the-restarts', start)
        cvars = cvar_list(client)
        for command in ('vid_restart', 'snd_restart'):
            start = mark(client)
            client.send(command)
            if client.wait_for('testcgame init ', start) < 0 or not client.ask_until('clientinfo', 'state: 8'):
                print('%s: not active' % command)
                return server
            print('%s: active again' % command)
            print('%s picture: %s' % (command, game_screen(settled_capture(client, mark(client)))))
        start = mark(client)
        # The notice comes before the lines are written: the command after it runs once the
        # file is closed.
        client.send('condump screens.txt')
        client.send('echo condump-closed')
        client.wait_for('condump-closed', start)
        client_words = argv[split + 1:]
        home = client_words[client_words.index('-homepath') + 1]
        with open(os.path.join(home, 'condump', 'screens.txt'), encoding='latin-1') as dump:
            dumped = dump.read().splitlines()
        if any('before-the-restarts' in line for line in dumped):
            print('condump: the line before')
        else:
            print('condump: no line before (%d lines, from %r to %r)' % (
                len(dumped), dumped[0] if dumped else '', dumped[-1] if dumped else ''))
        after = cvar_list(client)
        changed = sorted(set(cvars) ^ set(after))
        print('cvars unchanged' if not changed else 'cvars changed: %s' % changed[:6])
    finally:
        print('--- client log')
        print(client.finish())
    return server


def count_lines(engine, text, start=0):
    with engine.cond:
        return sum(1 for line in engine.lines[start:] if line is not None and text in line)


def restart_twice(server, client):
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return
    before = [int(m.group(1)) for m in wait_count(client, SNAPSHOT_LINE, 5)]
    if len(before) < 5:
        print('no snapshots')
        return
    for command in ('vid_restart', 'snd_restart'):
        start = mark(client)
        client.send(command)
        # The old cgame goes before the new window; the new cgame comes up in its menu, then
        # loads the map; snapshots go on with numbers above those before.
        steps = ['testcgame shutdown', 'Calling GetRefAPI', 'GL_RENDERER:', 'testcgame startup',
                 'testcgame glconfig', 'testcgame init ']
        at = start
        for step in steps:
            at = client.wait_for(step, at)
            if at < 0:
                print('%s: no "%s"' % (command, step))
                return
        print('%s restarted the renderer and the cgame' % command)
        after = [int(m.group(1)) for m in wait_count(client, SNAPSHOT_LINE, 20, at)]
        last = before[-1]
        rising = len(after) >= 20 and after[0] > last and all(a < b for a, b in zip(after, after[1:]))
        print('%s: snapshots go on' % command if rising else '%s: snapshots %s after %d' % (command, after, last))
        print('%s: active' % command if client.ask_until('clientinfo', 'state: 8') else '%s: not active' % command)
        before = after
        if command == 'snd_restart':
            start = mark(client)
            client.send('listAudioSamples')
            found = client.wait_for(' samples', start)
            print('audio: %s' % (client.lines[found].strip() if found >= 0 else 'no answer'))
    # Still the one connection: the server (whose own client is client 0) saw ours come once
    # and never leave.
    connects = count_lines(server, 'Client 1 connecting') + count_lines(server, 'Client 2 connecting')
    print('one connection' if connects == 1 and count_lines(server, 'disconnected') == 0
          and server.ask_until('status', ' 127.0.0.1 ') else 'connection changed (%d connects)' % connects)


ACTIVE_FRAME_LINE = re.compile(r'testcgame activeframe (-?\d+) 1$')
TIMEDEMO_LINE = re.compile(r'(\d+) frames, (\d+\.\d)s: (\d+\.\d) fps')


def sound(argv):
    at = argv.index('--wave')
    wave, hold = argv[at + 1], argv[at + 3]
    server, port, client_argv = start_server(argv[:at] + argv[at + 4:])
    if port is None:
        return server
    client = Engine(client_argv)
    try:
        hear_the_game(client, wave, hold, port)
    finally:
        print('--- client log')
        print(client.finish())
    return server


TONE = 440.0
WAVE_RATE = 48000
WAVE_FRAME_BYTES = 4  # 16-bit stereo, as the writer's configuration asks


def wave_data_start(wave):
    """Offset of the samples in a RIFF WAVE file: after the "data" chunk's header. The writer
    fills the sizes in only when it closes, so they are not read."""
    with open(wave, 'rb') as f:
        header = f.read(4096)
    if header[:4] != b'RIFF' or header[8:12] != b'WAVE':
        return None
    at = 12
    while at + 8 <= len(header):
        if header[at:at + 4] == b'data':
            return at + 8
        at += 8 + int.from_bytes(header[at + 4:at + 8], 'little')
    return None


def wave_frames(wave):
    """Whole frames written so far."""
    start = wave_data_start(wave)
    if start is None:
        return 0
    return max(0, os.path.getsize(wave) - start) // WAVE_FRAME_BYTES


def heard(wave, first, last):
    """(strongest frequency, RMS of full scale) of the left channel's frames first..last."""
    import numpy as np
    import tone_peak
    start = wave_data_start(wave)
    with open(wave, 'rb') as f:
        f.seek(start + first * WAVE_FRAME_BYTES)
        data = f.read((last - first) * WAVE_FRAME_BYTES)
    left = np.frombuffer(data[:len(data) // WAVE_FRAME_BYTES * WAVE_FRAME_BYTES], dtype='<i2')[0::2] / 32768.0
    return tone_peak.peak_and_rms(left, WAVE_RATE)


def tone_after(client, wave, start, what, ready='testcgame init '):
    """Waits for the line ready from line start on, then for a second of output from 0.3 s
    on, and reports whether it holds the tone."""
    if client.wait_for(ready, start) < 0:
        print('%s: no game' % what)
        return False
    time.sleep(0.3)
    first = wave_frames(wave)
    deadline = time.monotonic() + WAIT
    while wave_frames(wave) < first + WAVE_RATE and time.monotonic() < deadline:
        time.sleep(0.1)
    peak, rms = heard(wave, first, first + WAVE_RATE)
    if abs(peak - TONE) <= 2 and rms > 0.01:
        print('%s: the tone' % what)
    else:
        print('%s: peak %.1f Hz, RMS %.5f' % (what, peak, rms))
    return True


def held_init(client, hold, start):
    """Whether the cgame's init drew the loading screen through its screen update and held
    until the hold file went: nothing more from the cgame for half a second, then "let go"."""
    holding = client.wait_for('testcgame holding', start)
    if holding < 0:
        print('init: no hold')
        return False
    init = client.wait_for('testcgame init ', start)
    drawn = client.wait_for('testcgame drawscreen state=6 ', init)
    time.sleep(0.5)
    with client.cond:
        quiet = not any(line and 'testcgame ' in line for line in client.lines[holding + 1:])
    os.remove(hold)
    let_go = client.wait_for('testcgame let go', holding)
    print('init: drew the loading screen and held' if 0 <= init < drawn < holding and quiet and let_go >= 0
          else 'init: init %d, drawn %d, holding %d, quiet %s, let go %d' % (init, drawn, holding, quiet, let_go))
    return let_go >= 0


def hear_the_game(client, wave, hold, port):
    # Half a second of the client's menu, before it connects.
    deadline = time.monotonic() + WAIT
    while (not os.path.exists(wave) or wave_frames(wave) < WAVE_RATE // 2) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(wave):
        print('no wave file')
        return
    _, rms = heard(wave, 0, wave_frames(wave))
    print('before the game: silent' if rms < 1e-4 else 'before the game: RMS %.6f' % rms)
    at = mark(client)
    open(hold, 'w').close()
    client.send('connect 127.0.0.1:%d' % port)
    if not held_init(client, hold, at) or not tone_after(client, wave, at, 'game', 'testcgame let go'):
        return
    start = mark(client)
    client.send('vid_restart')
    if not tone_after(client, wave, start, 'vid_restart'):
        return
    written = wave_frames(wave)
    start = mark(client)
    client.send('snd_restart')
    if not tone_after(client, wave, start, 'snd_restart'):
        return
    # The reopened file holds only what came since.
    print('snd_restart: a new file' if wave_frames(wave) < written else 'snd_restart: the same file')
    start = mark(client)
    client.send('listAudioSamples')
    found = client.wait_for(' samples', start)
    listed = client.wait_for('sound/test/tone', start, 2.0)
    print('listAudioSamples: the tone' if listed >= 0 else 'listAudioSamples: no tone (%s)' % (
        client.lines[found].strip() if found >= 0 else 'no answer'))


def mark(engine):
    with engine.cond:
        return len(engine.lines)


def wait_game_time(engine, start, span):
    """The server times of the cgame's snapshots from start on, once they span span ms (or
    what there is after the guard time)."""
    deadline = time.monotonic() + WAIT
    with engine.cond:
        while True:
            times = [int(m.group(2)) for m in lines_matching(engine, SNAPSHOT_LINE, start)]
            left = deadline - time.monotonic()
            if (times and times[-1] - times[0] >= span) or left <= 0 or (engine.lines and engine.lines[-1] is None):
                return times
            engine.cond.wait(left)


def against_our_server(argv, run):
    """Our server and a client told to connect to it: run(server, client), then the client's
    log after a line "--- client log"."""
    server, port, client_argv = start_server(argv)
    if port is None:
        return server
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    try:
        run(server, client)
    finally:
        print('--- client log')
        print(client.finish())
    return server


def demo(argv):
    return against_our_server(argv, lambda server, client: record_and_play(client))


def record(client, name, span):
    """Records span ms of the game to demos/NAME.dm_86 once the client is active; prints the
    finding, True when it was recorded."""
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return False
    start = mark(client)
    client.send('demo_record ' + name)
    if client.wait_for('recording to demos/%s.dm_86.' % name, start) < 0:
        print('not recording')
        return False
    recorded = wait_game_time(client, start, span)
    start = mark(client)
    client.send('demo_record_stop')
    if client.wait_for('Stopped demo.', start) < 0:
        print('not stopped')
        return False
    if not recorded or recorded[-1] - recorded[0] < span:
        print('recorded %s' % recorded[-3:])
        return False
    print('recorded')
    return True


def record_and_play(client):
    if not record(client, 'e2e', 20000):
        return

    start = mark(client)
    client.send('demo_play e2e')
    # The playback's lines start with its cgame; a live frame may come before.
    start = client.wait_for('testcgame init ', start)
    done = client.wait_for('Demo completed', start) if start >= 0 else -1
    played = [int(m.group(2)) for m in lines_matching(client, SNAPSHOT_LINE, start)]
    # The demo starts at the first full snapshot after the command, a few frames in.
    rising = len(played) > 100 and all(a < b for a, b in zip(played, played[1:])) \
        and played[-1] - played[0] >= 19000
    if done < 0:
        print('not completed')
        return
    print('played back' if rising else 'played %d snapshots from %s to %s' % (
        len(played), played[:1], played[-1:]))
    # A drop with the error flag would have set the error message.
    start = mark(client)
    client.send('com_errorMessage')
    shown = client.wait_for('"com_errorMessage"', start)
    print('no error' if shown >= 0 and '^3' not in client.lines[shown] else 'error %s' % client.lines[shown:shown + 1])

    client.send('set demo.timedemo 1')
    start = mark(client)
    client.send('demo_play e2e')
    start = client.wait_for('testcgame init ', start)
    report = client.wait_for(' fps', start) if start >= 0 else -1
    if report < 0 or client.wait_for('Demo completed', report) < 0:
        print('no time demo report')
        return
    match = TIMEDEMO_LINE.search(client.lines[report])
    frames = int(match.group(1)) if match else -1
    seen = [int(m.group(2)) for m in lines_matching(client, SNAPSHOT_LINE, start)][:1]
    # The frame drawn while primed renders time 0.
    rendered = [int(m.group(1)) for m in lines_matching(client, ACTIVE_FRAME_LINE, start) if m.group(1) != '0']
    # Frame n renders the time of the snapshot that made the game active + 50 n ms: that
    # snapshot is 50 ms before the first frame and comes before the first one the normal
    # playback showed; the cgame is shown the first snapshot after the frame's time, at
    # most 50 ms later. The demo ends in the frame that reaches the last snapshot, before
    # the cgame draws it.
    base = rendered[0] - 50 if rendered else 0
    steps = bool(seen) and base < played[0] and base + 50 < seen[0] <= base + 100 \
        and rendered == [base + 50 * n for n in range(1, len(rendered) + 1)]
    expected_frames = -(-(played[-1] - base) // 50)
    print('time demo %s' % ('reported' if match else 'line %r' % client.lines[report]))
    print('frames counted' if frames == expected_frames and len(rendered) == frames - 1
          else 'frames %d, expected %d, drawn %d' % (frames, expected_frames, len(rendered)))
    print('50 ms a frame' if steps else 'rendered %s, shown %s' % (rendered[:5], seen))


def download(argv):
    split = argv.index('--client')
    host = None
    server_argv = argv[:split]
    if '--host' in server_argv:
        at = server_argv.index('--host')
        folder, marker = server_argv[at + 1:at + 3]
        server_argv = server_argv[:at] + server_argv[at + 3:]
        record = os.path.join(os.environ.get('TMPDIR', '.'), 'host-record')
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'package_host.py')
        host = subprocess.Popen([sys.executable, script, folder, record], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        base = 'http://127.0.0.1:%d/%s/ok' % (int(host.stdout.readline()), marker)
        server_argv = [word.replace('{www}', base) for word in server_argv]
    server, port, client_argv = start_server(server_argv + argv[split:])
    if port is None:
        return server
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    # The package streams at the client's rate, at most 99999 bytes a second. The test cgame
    # draws the active state: "clientinfo" asked all along would have its repeated answers
    # suppressed by the log.
    print('active' if client.wait_for('testcgame drawscreen state=8', 0, 3 * WAIT) >= 0 else 'not active')
    if host:
        host.stdin.close()
        host.wait()
        with open(record, 'a+') as lines:
            lines.seek(0)
            for line in lines:
                print('asked %s' % line.split('\t')[0])
    print('--- client log')
    print(client.finish())
    return server


ORIGIN_LINE = re.compile(r'testcgame snapshot (-?\d+) (-?\d+) origin (\S+) ')


def still_origin(engine, start):
    """The player's x in the snapshots from start on once ten snapshots in a row show one, or
    None after the guard time. The first snapshots after start may still have been built before
    whatever the caller waited for."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        xs = [float(m.group(3)) for m in wait_count(engine, ORIGIN_LINE, 20, start)]
        if len(xs) < 20:
            return None
        if len(set(xs[-10:])) == 1:
            return xs[-1]
        with engine.cond:
            start = len(engine.lines)
    return None


def origin_beyond(line, x):
    match = ORIGIN_LINE.search(line)
    return match is not None and float(match.group(3)) > x


USERCMD_REPORT = re.compile(r'testsgame usercmd (\d+) (.*)')


def line_count(engine):
    with engine.cond:
        return len(engine.lines)


def usercmd_seen(server, client, commands, text):
    """Sends the client's commands and waits until the sgame prints text for a client's
    usercmds."""
    start = line_count(server)
    client.send(commands)
    return server.wait_until(lambda line: usercmd_is(line, text), start) >= 0


def usercmd_is(line, text):
    match = USERCMD_REPORT.search(line)
    return match is not None and match.group(2) == text


def usercmd_reports(server, start):
    """The sgame's reports from start on: (client, what it saw)."""
    with server.cond:
        lines = [line for line in server.lines[start:] if line is not None]
    return [(m.group(1), m.group(2)) for m in map(USERCMD_REPORT.search, lines) if m is not None]


def walk(argv):
    if '--client' in argv:
        server, port, client_argv = start_server(argv)
        if port is None:
            return server
        client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    else:
        server = client = Engine(argv)
    if client.wait_for('testcgame drawscreen state=8', 0, 3 * WAIT) < 0:
        print('not active')
    else:
        print('active')
        stroll(server, client)
    if client is not server:
        print('--- client log')
        print(client.finish())
    return server


def stroll(server, client):
    first = still_origin(client, 0)
    if first is None:
        print('not standing')
        return
    print('standing')
    held = line_count(server)
    if not usercmd_seen(server, client, '+forward', 'forward=127 buttons=0'):
        print('no forward move of 127')
        return
    print('forward 127')
    # Held until the snapshots show the player well on its way.
    if client.wait_until(lambda line: origin_beyond(line, first + 50), line_count(client)) < 0:
        print('not moved more than 50')
        return
    print('moved more than 50')
    if not usercmd_seen(server, client, '-forward', 'forward=0 buttons=0'):
        print('no stop at -forward')
        return
    last = still_origin(client, line_count(client))
    print('stopped' if last is not None and last - first > 50 else 'not stopped')
    # The sgame reports every change: from the press to the standstill only the press and
    # the release, never a forward move of 0 while the key was held.
    reports = usercmd_reports(server, held)
    seen = [text for _, text in reports]
    one_client = len(set(number for number, _ in reports)) == 1
    print('held at 127' if one_client and seen == ['forward=127 buttons=0', 'forward=0 buttons=0']
          else 'held: ' + ', '.join('%s %s' % report for report in reports))
    print('walks at 64' if usercmd_seen(server, client, '+speed\n+forward', 'forward=64 buttons=16') else 'no walk at 64')
    # Released with the buttons pressed: the buttons' usercmd shows the release too.
    print('attack and use' if usercmd_seen(server, client, '-forward\n-speed\n+attack\n+use', 'forward=0 buttons=5')
          else 'no attack and use')


RECORDED_LINE = re.compile(r'^recorded frame (.*) pictures=(\S*) entities=(\d+) origin=(\S+) (\S+) (\S+)$')
# The menu's pictures: its four characters at 16 pixels a cell, and the one the clip region
# (0, 0, 36, 56) cuts to its upper left quarter, texture coordinates with it.
PICTURES = ['%d:10:16:16:' % (10 + 16 * i) for i in range(4)] + ['20:40:16:16:0:0:0.5:0.5']
SNAPSHOT_ORIGIN = re.compile(r'testcgame snapshot -?\d+ -?\d+ origin (\S+) (\S+) (\S+)$')
VIEW_HEIGHT = 26
# What the test cgame registers at message 1: two shaders, a model, a skin, an animation,
# then the world.
REGISTRATIONS = ['0 37', '0 37', '0 35', '0 36', '0 60', '0 34']


def scene(argv):
    server, port, client_argv = start_server(argv)
    if port is None:
        return server
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    home = client_argv[client_argv.index('-homepath') + 1]
    try:
        play_scenes(server, client)
    finally:
        log = client.finish()
    # Complete once the client has quit.
    check_trace(os.path.join(home, 'cgame.syscallLog'))
    print('--- client log')
    print(log)
    return server


def play_scenes(server, client):
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return
    print('active')
    if client.wait_for('testcgame registered world=hydronex2 ') < 0:
        print('no registration')
        return
    start = mark(client)
    times = wait_game_time(client, start, 20000)
    end = mark(client)
    print('20 s played' if times and times[-1] - times[0] >= 20000 else 'played %s' % times[-1:])
    with client.cond:
        window = [line for line in client.lines[start:end] if line is not None]
        # The first frames may show a snapshot read before the window.
        read = [line for line in client.lines[:end] if line is not None]
    drops = [line for line in window if line.startswith('recorded drop ')]
    print('no drop' if not drops and not any('testcgame init ' in line for line in window) else 'drops %s' % drops)
    frames = [RECORDED_LINE.match(line) for line in window if line.startswith('recorded frame ')]
    # The view stands at the player's eye: its origin raised by the test game's view height.
    eyes = {(float(m.group(1)), float(m.group(2)), float(m.group(3)) + VIEW_HEIGHT)
            for m in (SNAPSHOT_ORIGIN.search(line) for line in read) if m}
    bad = []
    for frame in frames:
        kinds = dict(word.split('=') for word in frame.group(1).split())
        pictures = frame.group(2).split(',')
        drawn = all(any(picture.startswith(p) for picture in pictures) for p in PICTURES)
        # One scene: its view's depth pass, then the view.
        if kinds.get('DrawView') != '2' or not drawn or int(kinds.get('RotatedPic', 0)) < 1 \
                or (float(frame.group(4)), float(frame.group(5)), float(frame.group(6))) not in eyes:
            bad.append(frame.group(0))
    # A frame holds at least one client frame's worth of time; 20 s hold hundreds.
    print('one scene a frame' if len(frames) >= 100 and not bad else 'frames %d, unlike %s' % (len(frames), bad[:3]))
    print('entities added' if frames and all(int(f.group(3)) > 0 for f in frames) else 'no entities')

    start = mark(client)
    server.send('map_restart 0')
    if client.wait_for('testcgame command map_restart', start) < 0:
        print('no map_restart')
        return
    # The oldest held usercmd is zero right after the clear, and held again after 64 more.
    wait_count(client, SNAPSHOT_LINE, 200, start)
    with client.cond:
        zeroed = sum(1 for line in client.lines[start:] if line and 'testcgame usercmds zeroed' in line)
    print('usercmds zeroed once' if zeroed == 1 else 'usercmds zeroed %d times' % zeroed)


def check_trace(path):
    """The registrations inside the init message, and one consume inside each draw message
    (3 the active frame, 10 the screen)."""
    try:
        with open(path) as trace:
            lines = [line.split() for line in trace]
    except OSError as error:
        print('no trace: %s' % error)
        return
    inside = None
    calls = []
    consumes = {}
    draws = 0
    unlike = []
    for direction, phase, major, minor, _ in lines:
        call = major + ' ' + minor
        if direction == 'E->V' and phase == 'start':
            inside = call
            calls = []
            draws += call in ('0 3', '0 10')
            consumes[draws] = 0
        elif direction == 'E->V' and phase == 'end':
            if inside == '0 1':
                registered = [c for c in calls if c in REGISTRATIONS]
                if registered != REGISTRATIONS:
                    unlike.append('init %s' % calls)
            elif inside in ('0 3', '0 10') and consumes[draws] != 1:
                unlike.append('%d consumes in %s' % (consumes[draws], inside))
            inside = None
        elif direction == 'V->E' and phase == 'start':
            calls.append(call)
            if call == '7 1':
                if inside in ('0 3', '0 10'):
                    consumes[draws] += 1
                else:
                    unlike.append('consume inside %s' % inside)
    inits = sum(1 for d, p, ma, mi, _ in lines if d == 'E->V' and p == 'start' and ma + ' ' + mi == '0 1')
    print('trace: registrations at message 1, a consume a draw' if inits == 1 and draws >= 100 and not unlike
          else 'trace: %d inits, %d draws, %s' % (inits, draws, unlike[:3]))


def process_cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    # utime and stime, fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def idle(argv):
    engine = Engine(argv)
    if engine.wait_for('--- Common Initialization Complete ---') < 0:
        print('not started')
        return engine
    if '+map' in argv and not engine.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return engine
    engine.ask_until('clientinfo', 'state:')
    cpu = process_cpu_seconds(engine.proc.pid)
    start = time.monotonic()
    select.select([], [], [], 10.0)
    cpu = process_cpu_seconds(engine.proc.pid) - cpu
    print('cpu_pct %.2f' % (100.0 * cpu / (time.monotonic() - start)))
    return engine


def timedemo(argv):
    at = argv.index('--span')
    span, plays = int(argv[at + 1]), int(argv[at + 3])
    server, port, client_argv = start_server(argv[:at] + argv[at + 4:])
    if port is None:
        return server
    client = Engine(client_argv + ['+connect', '127.0.0.1:%d' % port])
    try:
        record_and_time(client, span, plays)
    finally:
        print('--- client log')
        print(client.finish())
    return server


def record_and_time(client, span, plays):
    if not record(client, 'bench', span):
        return
    # Cheats are the server's to allow while connected.
    client.send('disconnect\nset demo.timedemo 1')
    for _ in range(plays):
        start = mark(client)
        client.send('demo_play bench')
        report = client.wait_for(' fps', start, 3 * WAIT)
        match = TIMEDEMO_LINE.search(client.lines[report]) if report >= 0 else None
        if not match or client.wait_for('Demo completed', report) < 0:
            print('no time demo report')
            return
        frames, fps = int(match.group(1)), float(match.group(3))
        print('timedemo %d %.4f' % (frames, frames / fps))


MUMBLE_LINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mumble_link.py')
# The link's unit is the metre; the game's is the inch.
METRES_PER_UNIT = 0.0254
STANDING_LINE = re.compile(r'testcgame snapshot (-?\d+) (-?\d+) origin (\S+) (\S+) (\S+)')


def mumble_link(*words):
    return subprocess.run([sys.executable, MUMBLE_LINK] + list(words), check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout


def link_position():
    for line in mumble_link('read').splitlines():
        name, *values = line.split()
        if name == 'avatarPosition':
            return [float(value) for value in values]
    return None


def standing_origin(engine, start):
    """The player's origin in the snapshots from start on once ten snapshots in a row show
    the same one, or None after the guard time."""
    deadline = time.monotonic() + WAIT
    with engine.cond:
        while True:
            origins = [tuple(float(m.group(i)) for i in (3, 4, 5)) for m in lines_matching(engine, STANDING_LINE, start)]
            if len(origins) >= 10 and len(set(origins[-10:])) == 1:
                return origins[-1]
            left = deadline - time.monotonic()
            if left <= 0 or (engine.lines and engine.lines[-1] is None):
                return None
            engine.cond.wait(left)


def moved_past(engine, start, x):
    """True once a snapshot from start on shows the player beyond x, False after the guard
    time."""
    deadline = time.monotonic() + WAIT
    with engine.cond:
        while True:
            if any(float(m.group(3)) > x for m in lines_matching(engine, STANDING_LINE, start)):
                return True
            left = deadline - time.monotonic()
            if left <= 0 or (engine.lines and engine.lines[-1] is None):
                return False
            engine.cond.wait(left)


def in_link_units(origin):
    # The link's axes: x, then up, then y.
    return [origin[0] * METRES_PER_UNIT, origin[2] * METRES_PER_UNIT, origin[1] * METRES_PER_UNIT]


def same_position(position, origin):
    return position is not None and all(abs(a - b) < 1e-3 for a, b in zip(position, in_link_units(origin)))


def mumble(argv):
    mumble_link('create')
    try:
        return against_our_server(argv, follow_in_link)
    finally:
        mumble_link('remove')


def follow_in_link(server, client):
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return
    print('active')
    print('linked' if client.wait_for('Mumble: Linking to Mumble application okay') >= 0 else 'not linked')
    first = standing_origin(client, 0)
    position = link_position()
    if first is None or not same_position(position, first):
        print('standing at %s, link at %s' % (first, position))
        return
    print('link at the standing player')
    start = mark(server)
    client.send('+forward')
    if server.wait_for('forward=127', start) < 0:
        print('no forward move of 127')
        return
    if not moved_past(client, mark(client) - 1, first[0] + 50):
        print('not moving')
        return
    # The link is written each frame from the newest snapshot, a frame or two behind the log.
    position = link_position()
    print('link follows the walk' if position and position[0] > (first[0] + 25) * METRES_PER_UNIT
          else 'link at %s while walking from %s' % (position, first))
    # The game prints a usercmd's forward move only when it changes, and a held key's moves
    # may already have shown a 0 now and then: the stop is seen in the snapshots.
    start = mark(client)
    client.send('-forward')
    last = standing_origin(client, start)
    position = link_position()
    print('link at the player where it stopped' if last and last[0] > first[0] + 50 and same_position(position, last)
          else 'stopped at %s, link at %s' % (last, position))


HERE = os.path.dirname(os.path.abspath(__file__))


def xdotool(*words):
    """xdotool's output, or None when it failed."""
    result = subprocess.run(['xdotool'] + [str(word) for word in words], capture_output=True, text=True, timeout=WAIT)
    return result.stdout if result.returncode == 0 else None


def x_peer(script, *words):
    result = subprocess.run([sys.executable, os.path.join(HERE, script)] + [str(word) for word in words],
                            capture_output=True, text=True, timeout=WAIT)
    return result.stdout + result.stderr


def engine_window():
    """The engine's window by its class (SDL gives its windows no name that search finds)."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        found = xdotool('search', '--class', 'vexmor')
        if found and found.split():
            return found.split()[0]
        time.sleep(0.1)
    return None


def x_windows():
    """(id, name) of every window of the display, from xwininfo's tree."""
    tree = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True, timeout=WAIT).stdout
    return re.findall(r'^\s+(0x[0-9a-f]+) "([^"]*)"', tree, re.MULTILINE)


def error_box(game):
    """The window of the engine's error box: a dialog transient for the game window."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        for window, name in x_windows():
            props = subprocess.run(['xprop', '-id', window, 'WM_TRANSIENT_FOR', '_NET_WM_WINDOW_TYPE'],
                                   capture_output=True, text=True, timeout=WAIT).stdout
            if '_NET_WM_WINDOW_TYPE_DIALOG' in props and 'window id # ' in props:
                owner = int(props.split('window id # ')[1].split()[0], 16)
                return window, name, owner == int(game)
        time.sleep(0.2)
    return None, None, False


def errorbox(argv):
    engine = Engine(argv)
    if engine.wait_for('drawscreen') < 0:
        print('no frame')
        return engine
    game = engine_window()
    engine.send('set fs_extrapaks nothere')
    engine.send('demo_play nothere')
    window, name, over_game = error_box(game)
    if window is None:
        print('no box')
        return engine
    print('box: %s%s' % (name, ' over the game window' if over_game else ' alone'))
    xdotool('key', '--window', window, 'Return')
    try:
        print('exit %d' % engine.proc.wait(timeout=WAIT))
    except subprocess.TimeoutExpired:
        print('still running')
    return engine


def word_after(argv, name):
    return float(argv[argv.index(name) + 1])


YAW_LINE = re.compile(r'testsgame yaw 0 (-?\d+)$')


def settled_yaw(engine, start):
    """The last yaw the sgame reported once it has reported none for a second."""
    while True:
        with engine.cond:
            count = len(engine.lines)
        if engine.wait_until(lambda line: YAW_LINE.search(line) is not None, count, 1.0) < 0:
            break
    with engine.cond:
        yaws = [int(m.group(1)) for m in map(YAW_LINE.search, [line for line in engine.lines[start:] if line]) if m]
    return yaws[-1] if yaws else 0


USERCMD_MOVE = re.compile(r'testsgame usercmd 0 forward=(-?\d+) buttons=(\d+)$')


def usercmd_has(line, forward, attack):
    """A report of the forward move with the attack bit (value 1 of the first button byte)."""
    match = USERCMD_MOVE.search(line)
    return match is not None and int(match.group(1)) == forward and int(match.group(2)) & 1 == attack


def input_mode(argv):
    engine = Engine(argv)
    if engine.wait_for('testcgame drawscreen state=8', 0, 3 * WAIT) < 0:
        print('not active')
        return engine
    print('active')
    drive_input(engine, word_after(argv, 'sensitivity') * word_after(argv, 'm_yaw'))
    return engine


def drive_input(engine, degrees_per_count):
    window = engine_window()
    if window is None:
        print('no window of class vexmor')
        return
    # The window may have had the focus from its start: the pointer rests on it.
    xdotool('windowfocus', window)
    if engine.wait_for('testcgame focus 1') < 0:
        print('not focused')
        return
    print('focused')

    start = line_count(engine)
    xdotool('key', 'a')
    print('key reached the cgame' if engine.wait_for('testcgame key 1 97 0 consumed=0', start) >= 0 else 'no key')
    start = line_count(engine)
    # xdotool types a character that has no key by changing the keyboard mapping first; at its
    # default pace a character can come before the engine has read the new mapping, and is lost.
    xdotool('type', '--delay', '150', 'x\u4e2d\u00e9\u20ac')
    typed = [engine.wait_for('testcgame char %d' % c, start) for c in (0x78, 0x4e2d, 0xe9, 0x20ac)]
    print('text reached the cgame' if min(typed) >= 0 and typed == sorted(typed) else 'text: %s' % typed)

    engine.send('bind w +forward\nbind MOUSE1 +attack')
    # The bindings are in place once the console has run them.
    engine.send('echo bound')
    engine.wait_for('bound', start)
    # A held key also sets the any-key button (value 128), which the moves do not look at.
    start = line_count(engine)
    xdotool('keydown', 'w')
    forward = engine.wait_until(lambda line: usercmd_has(line, 127, 0), start) >= 0
    start = line_count(engine)
    xdotool('keyup', 'w')
    stopped = engine.wait_until(lambda line: usercmd_has(line, 0, 0), start) >= 0
    print('forward while held' if forward and stopped else 'no forward while held')
    start = line_count(engine)
    xdotool('mousedown', '1')
    attack = engine.wait_until(lambda line: usercmd_has(line, 0, 1), start) >= 0
    start = line_count(engine)
    xdotool('mouseup', '1')
    released = engine.wait_until(lambda line: usercmd_has(line, 0, 0), start) >= 0
    print('attack while held' if attack and released else 'no attack while held')

    if engine.wait_for('Mouse mode: changing to 0') < 0:
        print('no mouse mode 0')
        return
    seen = x_peer('x_pointer_peer.py')
    print('grabbed and hidden' if 'grab AlreadyGrabbed\n' in seen and 'cursor 1 1 0\n' in seen else 'pointer: ' + seen)

    start = line_count(engine)
    before = settled_yaw(engine, 0)
    xdotool('mousemove_relative', '--', '100', '0')
    after = settled_yaw(engine, start)
    # The yaw word is the angle in 65536ths of a turn, kept to 16 bits.
    turned = ((after - before + 32768) % 65536 - 32768) * 360.0 / 65536.0
    expected = -100 * degrees_per_count
    print('turned by -dx * sensitivity * m_yaw' if abs(turned - expected) < 0.02
          else 'turned by %g, not %g' % (turned, expected))

    type_into_console(engine)

    start = line_count(engine)
    engine.send('in_restart')
    restarted = engine.wait_for('Mouse mode: changing to 2', start) >= 0
    again = restarted and engine.wait_for('Mouse mode: changing to 0', start) >= 0
    print('in_restart, then mode 0 again' if again else 'no restart')

    start = line_count(engine)
    x_peer('x_close_peer.py', window)
    closed = engine.wait_for('Quitting: Closed window', start) >= 0
    try:
        status = engine.proc.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        status = None
    print('closed' if closed and status == 0 else 'not closed (%s)' % status)


def type_into_console(engine):
    """The console key opens the console, which takes the focus from the game; the text typed
    then lands in its field, Enter runs it, and the key closes the console again. The words
    must set "cl_consoleCommand" empty: while a game is active the field's text would
    otherwise be said rather than run."""
    start = line_count(engine)
    xdotool('key', 'grave')
    if engine.wait_for('testcgame focus 0', start) < 0:
        print('console not opened')
        return
    print('console key opened the console')
    start = line_count(engine)
    xdotool('type', '--delay', '50', 'echo hi')
    xdotool('key', 'Return')
    echoed = engine.wait_until(lambda line: line.rstrip() == ']echo hi', start)
    answered = echoed >= 0 and engine.wait_until(lambda line: line.rstrip() == 'hi', echoed + 1) >= 0
    print(']echo hi, then hi' if answered else 'typed line not run')
    start = line_count(engine)
    xdotool('key', 'grave')
    closed = engine.wait_for('testcgame focus 1', start) >= 0
    print('console key closed the console' if closed else 'console not closed')


# The console on screen: what the drawing of the graphical console puts in the window, worked
# out from the layout rules, the glyph records' rules and Pillow's own FreeType rendering of
# the package's font, against the engine's screenshots.
FILL = (0.2, 0.4, 0.6)  # the test cgame's fill in the disconnected state
CONSOLE = (0.0, 0.18, 0.3, 0.5)  # con_colorRed, Green, Blue, Alpha
COLOURED = ['^xF00red ^x0F0green ^x00Fblue ^xFF0yellow ^^caret ^x0FFcyan', '\u4e2d']
ROWS = ['row-%03d' % i for i in range(200)]
BANNERS = ['Tallowmere 0.54.1', 'Vexmor Engine 0.54.1']


def as_bytes(text):
    """The text's UTF-8 as the engine's pipes carry it here (one character a byte)."""
    return text.encode('utf-8').decode('latin-1')


def f32(value):
    import numpy
    return numpy.float32(value)


class Layout:
    """The console's rectangles at w x h with the default console settings, in single precision."""

    def __init__(self, w, h, char_height, vertical_padding):
        import math
        ch, vp = int(char_height), int(vertical_padding)
        self.ch, self.vp = ch, vp
        border = 1
        factor = f32(10)
        self.sides = int(factor * (f32(w) * f32(0.0015625)))
        self.top = int(factor * (f32(h) * f32(0.0020833333)))
        pad_top = math.floor(f32(0.3) * factor * f32(h) * f32(0.0020833333))
        pad_bottom = max(3, pad_top)
        self.pad_top, self.pad_bottom = pad_top, pad_bottom
        self.pad_sides = math.floor(f32(0.3) * factor * f32(w) * f32(0.0015625))
        usable = h - 2 * border - 2 * self.top
        height = int(f32(usable * 55) * f32(0.01))
        pad = pad_top + pad_bottom
        height -= (height - (vp + pad)) % ch
        self.height = max(height, 3 * ch + pad)
        self.visible = (self.height - pad) // ch - 2
        self.text_top = border + pad_top + self.top - 1 - vp
        self.text_bottom = self.top + self.height - 1 - pad_bottom - border - vp
        self.w, self.h = w, h


def blend(under, colour, alpha):
    return under * (1.0 - alpha) + 255.0 * alpha * colour


def console_under(layout):
    """The fill with the console's background blended over it and its four border lines."""
    import numpy
    picture = numpy.empty((layout.h, layout.w, 3))
    picture[:, :] = 255.0 * numpy.array(FILL)
    m, w = layout, layout.w
    inner = w - 2 * m.sides
    picture[m.top:m.top + m.height, m.sides:w - m.sides] = blend(
        picture[m.top:m.top + m.height, m.sides:w - m.sides], numpy.array(CONSOLE[:3]), CONSOLE[3])
    white = numpy.array((1.0, 1.0, 1.0))
    for x, y, width, height in ((m.sides - 1, m.top - 1, inner + 1, 1), (m.sides - 1, m.top, 1, 1 + m.height),
                                (w - m.sides, m.top - 1, 1, m.height + 1), (m.sides, m.top + m.height, inner + 1, 1)):
        picture[y:y + height, x:x + width] = blend(picture[y:y + height, x:x + width], white, 0.2)
    return picture


class TrueTypeGlyphs:
    """Glyph boxes by the records' rules, their pixels by Pillow's FreeType."""

    def __init__(self, font_bytes, size):
        import io
        from PIL import ImageFont
        self.font = ImageFont.truetype(io.BytesIO(font_bytes), size)
        self.size = size
        ascent, descent = self.font.getmetrics()
        self.char_height = ascent + descent + 0.3 * size
        self.vertical_padding = max(0, descent)

    def advance(self, c):
        return int(self.font.getlength(c)) + 1

    def box(self, c):
        """(top, coverage rows x pitch as floats 0..1) of the glyph's page image, the bitmap
        one pixel wider than the ink on every side, its width rounded up to 4."""
        import numpy
        from PIL import Image, ImageDraw
        canvas = Image.new('L', (4 * self.size, 4 * self.size), 0)
        origin = (self.size, 3 * self.size)
        ImageDraw.Draw(canvas).text(origin, c, font=self.font, fill=255, anchor='ls')
        ink = numpy.asarray(canvas, dtype=float) / 255.0
        columns, rows = numpy.nonzero(ink.any(axis=0))[0], numpy.nonzero(ink.any(axis=1))[0]
        pitch = (columns[-1] - columns[0] + 3 + 3) // 4 * 4
        return origin[1] - rows[0] + 1, ink[rows[0] - 1:rows[-1] + 2, columns[0] - 1:columns[0] - 1 + pitch]


# The palette entries the input line's prefix uses, and the default colour (white here).
PALETTE = {'0': (0.2, 0.2, 0.2), '3': (1.0, 1.0, 0.0), '*': (1.0, 1.0, 1.0)}


def parse_colours(text):
    """(character, rgb) for each drawn character of a line, colour codes taking effect."""
    out = []
    colour = (1.0, 1.0, 1.0)
    i = 0
    while i < len(text):
        if text[i] == '^' and i + 1 < len(text) and text[i + 1] == '^':
            out.append(('^', colour))
            i += 2
        elif text[i] == '^' and i + 1 < len(text) and text[i + 1] in PALETTE:
            colour = PALETTE[text[i + 1]]
            i += 2
        elif text[i] == '^' and i + 4 < len(text) + 1 and text[i + 1] in 'xX':
            colour = tuple(int(d, 16) / 15.0 for d in text[i + 2:i + 5])
            i += 5
        else:
            out.append((text[i], colour))
            i += 1
    return out


def compare(shot_path, reference, tolerance):
    """Count of pixels of the screenshot off the reference by more than the tolerance in
    any channel, and where."""
    import numpy
    from PIL import Image
    shot = numpy.asarray(Image.open(shot_path).convert('RGB'), dtype=float)
    if shot.shape != reference.shape:
        return 'size %s' % (shot.shape,)
    wrong = numpy.abs(shot - reference).max(axis=2) > tolerance
    count = int(wrong.sum())
    if count == 0:
        return 'matches'
    ys, xs = numpy.nonzero(wrong)
    return '%d pixels off, first at %d,%d: %s not %s' % (count, xs[0], ys[0], shot[ys[0], xs[0]], reference[ys[0], xs[0]])


def sampled(cover, shift):
    """The coverage as linear filtering reads it with the quad moved right by shift (0 or a
    half pixel): each pixel centre between two texels takes both in proportion, the gap
    beside every glyph of a page reading as nothing."""
    import numpy
    if shift == 0:
        return cover
    padded = numpy.pad(cover, ((0, 0), (1, 1)))
    return (1.0 - shift) * padded[:, 1:] + shift * padded[:, :-1]


def draw_glyph(picture, glyphs, x, baseline, c, colour, alpha=1.0):
    import math
    import numpy
    top, cover = glyphs.box(c)
    left = math.ceil(x - 0.5)  # the first pixel whose centre the quad covers
    cover = sampled(cover, x - math.floor(x))
    y = baseline - top
    area = picture[y:y + cover.shape[0], left:left + cover.shape[1]]
    area[:] = blend(area, numpy.array(colour)[None, None, :], (alpha * cover[:area.shape[0], :area.shape[1]])[:, :, None])


class BitmapGlyphs:
    """The package's bigchars picture, 16 x 16 cells of 8 x 16, as Pillow decodes it."""

    def __init__(self, png_bytes):
        import io
        import numpy
        from PIL import Image
        self.texels = numpy.asarray(Image.open(io.BytesIO(png_bytes)).convert('RGBA'), dtype=float) / 255.0
        self.char_height = 16
        self.vertical_padding = 0

    def advance(self, c):
        return 8

    def cell(self, c):
        code = ord(c) if ord(c) < 256 else 0
        return self.texels[code // 16 * 16:code // 16 * 16 + 16, code % 16 * 8:code % 16 * 8 + 8]


def draw_line(picture, glyphs, x, baseline, text, alpha=1.0):
    for c, colour in parse_colours(text):
        if c != ' ':
            if isinstance(glyphs, BitmapGlyphs):
                texel = glyphs.cell(c)
                area = picture[baseline - 12:baseline + 4, x:x + 8]
                area[:] = blend(area, texel[:, :, :3] * colour, alpha * texel[:, :, 3:])
            else:
                draw_glyph(picture, glyphs, x, baseline, c, colour, alpha)
        x += glyphs.advance(c)


def fill_rect(picture, x, y, width, height, colour, alpha):
    """A rectangle of fractional edges covers the pixels whose centres it holds."""
    import math
    import numpy
    rows = slice(math.ceil(y - 0.5), math.ceil(y + height - 0.5))
    columns = slice(math.ceil(x - 0.5), math.ceil(x + width - 0.5))
    picture[rows, columns] = blend(picture[rows, columns], numpy.array(colour), alpha)


def draw_scrollbar(picture, m, count, bottom):
    track = 0.8 * (m.height - m.pad_top - m.pad_bottom)
    x, top = m.w - m.pad_sides - m.sides - 2, m.pad_top + m.top + 1 + 0.1 * track
    fill_rect(picture, x, top, 2, track, (0.2, 0.2, 0.2), 0.75)
    handle = min(m.visible / count, 1.0) * track
    position = (track - handle) / (count - m.visible) * (bottom - min(m.visible, count))
    if position >= 0:
        fill_rect(picture, x, top + position, 2, handle, (0.5, 0.5, 0.5), 1.0)
    else:
        fill_rect(picture, x, top, 2, handle, (-0.5 * position, 0.5, 0.5), 1.0)


def console_reference(layout, glyphs, lines, bottom, field):
    """The console with lines up to the bottom one at the bottom slot and the field's text;
    the input line's clock and cursor are left to the variants below."""
    import numpy
    m = layout
    under = console_under(m)
    picture = under.copy()
    scrolled_up = bottom < len(lines) - 1
    left = m.sides + m.pad_sides
    for i, text in enumerate(BANNERS):
        width = sum(glyphs.advance(c) for c in text)
        draw_line(picture, glyphs, m.w - width - left, 1 + m.top + m.pad_top + m.ch * (i + 1), text, 0.66)
    y0 = m.text_bottom - m.ch
    y = y0 - m.ch
    for text in reversed(lines[:bottom + 1]):
        if y <= m.text_top:
            break
        # The topmost line fades out across the line height above the text area's top.
        alpha = (y - m.text_top) / m.ch if y < m.text_top + m.ch else 1.0
        draw_line(picture, glyphs, left, y, text, alpha)
        y -= m.ch
    if scrolled_up:
        width = glyphs.advance('^')
        # The scrollback's width in characters is reckoned in W's.
        for k in range(0, (m.w - 2 * left) // glyphs.advance('W'), 4):
            x = left + (k + 1.5) * width
            if isinstance(glyphs, BitmapGlyphs):
                draw_line(picture, glyphs, int(x), y0, '^', 0.66)
            else:
                draw_glyph(picture, glyphs, x, y0, '^', (1.0, 1.0, 1.0), 0.66)
    field_x = left + sum(glyphs.advance(c) for c in '[00:00] ->')
    draw_line(picture, glyphs, field_x, m.text_bottom, field)
    # Last, over the banners' ends.
    draw_scrollbar(picture, m, len(lines), bottom)
    # The clip region: inside the border.
    clip = numpy.zeros(picture.shape[:2], dtype=bool)
    clip[m.top + 1:m.top + 1 + m.height, m.sides + 1:m.w - m.sides - 1] = True
    picture[~clip] = under[~clip]
    return picture


def input_line_variants(picture, layout, glyphs, field, seconds):
    """The reference with each input line the engine may have drawn at one of the seconds:
    the clock's hour and minute with a colon on odd seconds, a blank on even ones, and the
    cursor shown or not (it blinks)."""
    m = layout
    left = m.sides + m.pad_sides
    cursor = left + sum(glyphs.advance(c) for c in '[00:00] ->' + field)
    for second in seconds:
        now = time.localtime(second)
        prefix = '^0[^3%02d%c%02d^0]^* ^3->' % (now.tm_hour, ':' if now.tm_sec % 2 else ' ', now.tm_min)
        with_clock = picture.copy()
        draw_line(with_clock, glyphs, left, m.text_bottom, prefix)
        yield with_clock
        fill_rect(with_clock, cursor, m.text_bottom, 8, 2, (1.0, 1.0, 1.0), 0.66)
        yield with_clock


def screenshot(engine, home, name):
    """The picture's path and the console line its report adds, or None twice."""
    start = line_count(engine)
    engine.send('screenshotPNG ' + name)
    at = engine.wait_for('Wrote ', start)
    if at < 0:
        return None, None
    wrote = engine.lines[at]
    wrote = wrote[wrote.index('Wrote '):]
    path = os.path.join(home, wrote[len('Wrote '):])
    # The report may come before the file is whole.
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        try:
            from PIL import Image
            with Image.open(path) as picture:
                picture.load()
            return path, wrote
        except (OSError, SyntaxError):
            time.sleep(0.1)
    return None, None


def console_run(argv, glyphs, label):
    """One engine: the console opened over the fill, coloured lines, the rows, the field and a
    search, each screenshot against the reference. The engine, for its log."""
    home = argv[argv.index('-homepath') + 1]
    engine = Engine(argv)
    if engine.wait_for('testcgame glconfig', 0, 3 * WAIT) < 0:
        print(label + ' no cgame')
        return engine
    layout = Layout(1280, 720, glyphs.char_height, glyphs.vertical_padding)
    # Closed, the console marks every line read once a frame: after the clear nothing is
    # unread, so no separator is drawn.
    engine.send('clear')
    time.sleep(1.0)
    # The open console takes the keys: the cgame's report of its lost focus is a console
    # line of its own, cleared with the rest.
    start = line_count(engine)
    engine.send('toggleConsole')
    engine.wait_for('testcgame focus 0', start)
    # A logged line reaches the scrollback at the next frame.
    time.sleep(1.0)
    engine.send('clear')
    lines = []
    for text in COLOURED:
        engine.send('echo ' + as_bytes(text))
        lines.append(text)
    engine.wait_for(as_bytes(COLOURED[-1]))
    time.sleep(1.0)
    check_console(engine, home, layout, glyphs, label + ' colours', lines, len(lines) - 1, '')

    for text in ROWS:
        engine.send('echo ' + text)
        lines.append(text)
    engine.wait_for(ROWS[-1])
    engine.send('editbind x')
    # x has no binding: the field holds the command with the key's name (its physical key's)
    # and a blank.
    check_console(engine, home, layout, glyphs, label + ' rows', lines, len(lines) - 1, '/bind hw:x ')

    engine.send('search row-150')
    check_console(engine, home, layout, glyphs, label + ' search', lines, lines.index('row-150'), '/bind hw:x ')
    return engine


def check_console(engine, home, layout, glyphs, what, lines, bottom, field):
    """A screenshot once the console has settled, against the reference; the screenshot's
    report becomes the console's last line."""
    # The view scrolls smoothly to its line: a second is far more than it takes.
    time.sleep(1.0)
    before = time.time()
    shot, wrote = screenshot(engine, home, what.replace(' ', '-'))
    if shot is None:
        print(what + ' no screenshot')
        return
    reference = console_reference(layout, glyphs, lines, bottom, field)
    tolerance = 3 if isinstance(glyphs, TrueTypeGlyphs) else 2
    # The picture may be of a frame drawn a little before the command came, on a busy machine.
    seconds = range(int(before) - 1, int(time.time()) + 1)
    found = [compare(shot, variant, tolerance) for variant in input_line_variants(reference, layout, glyphs, field, seconds)]
    print(what + ' ' + ('matches' if 'matches' in found else min(found, key=lambda text: int(text.split()[0]))))
    lines.append(wrote)


class AfterLog:
    """An engine that ran after another, finished with the earlier one's log before its own."""

    def __init__(self, earlier_log, engine):
        self.earlier_log = earlier_log
        self.engine = engine

    def finish(self):
        return self.earlier_log + '\n' + self.engine.finish()


def console(argv):
    import zipfile
    pakpath = argv[argv.index('-pakpath') + 1]
    package = [os.path.join(pakpath, name) for name in os.listdir(pakpath) if name.endswith('.kzp')][0]
    with zipfile.ZipFile(package) as pak:
        font, bigchars = pak.read('fonts/unifont.ttf'), pak.read('gfx/2d/bigchars.png')
    truetype_log = console_run(argv, TrueTypeGlyphs(font, 16), 'truetype').finish()
    return AfterLog(truetype_log, console_run(argv + ['-set', 'cl_consoleFont', ''], BitmapGlyphs(bigchars), 'bitmap'))


def main():
    mode = sys.argv[1]
    argv = sys.argv[2:]
    engine = {'standin': standin, 'ourserver': ourserver, 'localmap': localmap, 'browser': browser, 'idle': idle, 'game': game,
              'demo': demo, 'download': download, 'mumble': mumble,
              'timedemo': timedemo, 'walk': walk, 'scene': scene, 'restart': restart, 'restarttime': restart_time, 'input': input_mode, 'sound': sound, 'screens': screens, 'errorbox': errorbox,
              'console': console}[mode](argv)
    log = engine.finish()
    print('--- log')
    print(log)


if __name__ == '__main__':
    main()
