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
  idle       one engine, left alone for 10 s once it has started (and, with "+map" in the
             arguments, once its client is connected): "cpu_pct N", the share of one core its
             process used meanwhile, read from /proc
The engine's console is its standard input; its output is collected and printed at the end
after a line "--- log".
"""

import os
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
    print('connected' if client.ask_until('clientinfo', 'state: 4') else 'not connected')
    print('server text' if client.ask_until('clientinfo', 'Server: 127.0.0.1:%d' % port) else 'no server text')
    # The status table's address column: the local client shows as "loopback".
    print('listed' if server.ask_until('status', ' 127.0.0.1 ') else 'not listed')
    log = client.finish()
    print('--- client log')
    print(log)
    return server


def localmap(argv):
    engine = Engine(argv)
    print('connected' if engine.ask_until('clientinfo', 'state: 4') else 'not connected')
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
    if '+map' in argv and not engine.ask_until('clientinfo', 'state: 4'):
        print('not connected')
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
    engine = {'standin': standin, 'ourserver': ourserver, 'localmap': localmap, 'browser': browser, 'idle': idle}[mode](argv)
    log = engine.finish()
    print('--- log')
    print(log)


if __name__ == '__main__':
    main()
