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
             on 127.0.0.1 that loses every tenth datagram in each direction
  demo       as ourserver, the client recording 20 s of the game to demos/e2e.dm_86, then
             playing it back with the test cgame to "Demo completed", then again with
             "demo.timedemo" on: its report, and the time rendered in each frame
  download   as ourserver, the client lacking a package of the server's; with
             "--host FOLDER MARKER" before --client a package host (package_host.py beside this
             script) serves FOLDER, answering PAKSERVER by MARKER, and "{www}" in the server's
             words is its base URL. Findings: the client active, then each path the host was
             asked for
  restart    as ourserver, the client active on the map runs "vid_restart", then "snd_restart":
             after each the cgame stops, a window and a renderer start again, a fresh cgame
             loads the map and the snapshots go on in the same connection; the client's words
             choose its audio device (ALSOFT_DRIVERS), and "listAudioSamples" shows whether
             audio came back after "snd_restart"
  idle       one engine, left alone for 10 s once it has started (and, with "+map" in the
             arguments, once its client is active): "cpu_pct N", the share of one core its
             process used meanwhile, read from /proc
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
import huffman_reference  # noqa: E402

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
        deadline = time.monotonic() + wait
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if self.lines[i] is None:
                        return -1
                    if text in self.lines[i]:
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


def start_server(argv):
    """The server engine of the words before "--client" on a free port, once it has started:
    (engine, port, the client's words), or the engine and None when it did not start."""
    split = argv.index('--client')
    port = free_port()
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
    in each direction; the client is whoever sent the first datagram."""

    def __init__(self, server_port):
        self.outside = udp_socket()
        self.inside = udp_socket()
        self.server = ('127.0.0.1', server_port)
        self.port = self.outside.getsockname()[1]
        self.client = None
        self.counts = {'up': 0, 'down': 0}
        self.dropped = {'up': 0, 'down': 0}
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _forward(self, direction, data, sock, to):
        self.counts[direction] += 1
        if self.counts[direction] % 10 == 0:
            self.dropped[direction] += 1
            return
        sock.sendto(data, to)

    def _run(self):
        while self.running:
            ready, _, _ = select.select([self.outside, self.inside], [], [], 0.2)
            for sock in ready:
                data, sender = sock.recvfrom(65536)
                if sock is self.outside:
                    self.client = sender
                    self._forward('up', data, self.inside, self.server)
                elif self.client is not None:
                    self._forward('down', data, self.outside, self.client)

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
        dropped = relay.dropped['up'] + relay.dropped['down']
        print('active through losses' if dropped >= 10 and client.ask_until('clientinfo', 'state: 8')
              else 'lost %d datagrams' % dropped)

    with client.cond:
        start = len(client.lines)
    client.send('disconnect')
    left = client.wait_for('testcgame shutdown', start)
    fresh = client.wait_for('testcgame startup', left + 1) if left >= 0 else -1
    menu = client.wait_for('testcgame glconfig', fresh + 1) if fresh >= 0 else -1
    print('fresh menu module' if menu >= 0 else 'no fresh module')
    # The slot waits out the zombie time before it is free for a new player.
    print('slot freed' if server.ask_until('status', ' ZOMBIE 127.0.0.1 ') else 'slot kept')


def restart(argv):
    return against_our_server(argv, restart_twice)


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


def record_and_play(client):
    if not client.ask_until('clientinfo', 'state: 8'):
        print('not active')
        return
    start = mark(client)
    client.send('demo_record e2e')
    if client.wait_for('recording to demos/e2e.dm_86.', start) < 0:
        print('not recording')
        return
    recorded = wait_game_time(client, start, 20000)
    start = mark(client)
    client.send('demo_record_stop')
    if client.wait_for('Stopped demo.', start) < 0:
        print('not stopped')
        return
    print('recorded' if recorded and recorded[-1] - recorded[0] >= 20000 else 'recorded %s' % recorded[-3:])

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


def main():
    mode = sys.argv[1]
    argv = sys.argv[2:]
    engine = {'standin': standin, 'ourserver': ourserver, 'localmap': localmap, 'browser': browser, 'idle': idle, 'game': game,
              'demo': demo, 'download': download, 'restart': restart}[mode](argv)
    log = engine.finish()
    print('--- log')
    print(log)


if __name__ == '__main__':
    main()
