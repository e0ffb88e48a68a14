"""Clients on the server's TCP port, through the real server and the twscript tool.

  sessions_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

Starts the server on a fresh post office with its GUI port on a free loopback
port, and checks: a refused login and the end of the connection; requests
before login refused and logout before login; 50 clients at once; all
sessions busy while the port keeps listening; a client killed mid-session
("Link Dropped") whose session then serves the next client.
"""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import struct
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'testsupport', 'python'))
import serverenv  # noqa: E402
import twpeer  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = 60.0  # seconds a step may take at most before the test gives up


class Server:
    def __init__(self, home, sessions, extra=''):
        self.port = serverenv.free_port()
        with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
            f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\nNETSESSIONS %d\n%s' % (self.port, sessions, extra))
        self.proc = subprocess.Popen([SERVER], cwd=home, env=serverenv.server_env(home, TERM='dumb'),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.out = b''
        self.seen = 0
        self.expect('[Ports: %d]' % self.port)
        self.expect('started.')

    def expect(self, text, count=1):
        """Reads until text has been written count times (counting from the last mark)."""
        want = text.encode()
        deadline = time.monotonic() + LIMIT
        while self.out.count(want, self.seen) < count:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError('no %d x %r in:\n%s' % (count, text, self.text()))
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError('server ended before %r:\n%s' % (text, self.text()))
            self.out += chunk

    def mark(self):
        self.seen = len(self.out)

    def text(self):
        return self.out.decode('latin-1')

    def rest(self):
        """What the server has written so far, read until it has been quiet for a second:
        for the report of a failed step, whose cause the server may log after the test
        stopped reading (at most LIMIT seconds, for a server that never falls quiet)."""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and select.select([self.proc.stdout], [], [], 1.0)[0]:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                break
            self.out += chunk
        return self.text()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rest, _ = self.proc.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError('server did not stop:\n' + self.text())
        self.out += rest
        assert 'Server Terminated.' in self.text(), self.text()


def script(home, name, lines):
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return path


def run(server, path, clients=1, ok=True):
    r = subprocess.run([SCRIPT, '-n', str(clients), '-t', str(int(LIMIT)), '127.0.0.1', str(server.port), path],
                       capture_output=True, text=True, timeout=LIMIT + 10)
    if (r.returncode == 0) != ok:
        raise AssertionError('twscript exit %d:\n%s%s\nserver:\n%s' % (r.returncode, r.stdout, r.stderr, server.rest()))
    return r.stdout


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    home = os.path.join(SCRATCH, 'home')
    os.makedirs(home)
    assert subprocess.call([MAKER, home], stdout=subprocess.DEVNULL) == 0, 'post office made'

    s = Server(home, 50)
    try:
        # A login the directory does not know: 1003, and on a network line the end.
        out = run(s, script(home, 'unknown.tw', ['login nobody secret expect 1003', 'closed']))
        assert 'reply 4 rc 1003' in out, out
        s.expect('Login by user nobody')
        assert 'secret' not in s.text(), 'the password is never logged'

        # The administrator of a new post office has a profile with a made-up password: a
        # guessed one is refused like any wrong password.
        s.mark()
        out = run(s, script(home, 'admin.tw', ['login admin secret expect 1003', 'closed']))
        s.expect('Login by user admin')

        # Before login: other requests are refused (logged, not answered); logout ends it.
        s.mark()
        run(s, script(home, 'early.tw', ['send 7', 'send 30', 'send 5', 'closed']))
        s.expect('Error 1010', 2)

        # The independent peer: its parameters are answered as the protocol says, its
        # refused login gets 1003 and the end; UI versions outside 10-13 get 1001 at once
        # and the line stays; requests before login are refused without an answer.
        s.mark()
        p = twpeer.Peer(s.port)
        a = p.answer
        assert (a['result'], a['version']) == (0, 3500) and a['options'] & 0xC0 == 0xC0, a
        assert a['window'] <= 8 and a['packet'] <= 512, a
        result, data = p.login('nobody', 'pw')
        assert result == 1003 and struct.unpack_from('>h', data, 32)[0] == 0, data
        assert p.closed()
        p = twpeer.Peer(s.port, encrypt=False)
        assert not p.answer['options'] & 0x80, p.answer
        for ui in (9, 14):
            assert p.login('nobody', 'pw', ui=ui)[0] == 1001
        p.request(48)
        p.request(5)
        assert p.closed()
        s.expect('Login failure due to version mismatch', 2)
        s.expect('Error 1010')

        # 50 clients at once.
        s.mark()
        out = run(s, script(home, 'many.tw', ['login someone pw expect 1003', 'closed']), clients=50)
        assert '50 of 50 clients ran the script' in out, out
        s.expect('Accepted by Session', 50)
    finally:
        s.stop()

    s = Server(home, 2)
    try:
        # Both sessions held by peers that say nothing: the next connection is closed and
        # logged, and the port goes on listening.
        holders = [socket.create_connection(('127.0.0.1', s.port)) for _ in range(2)]
        s.expect('Accepted by Session', 2)
        run(s, script(home, 'refused.tw', ['login x y']), ok=False)
        s.expect('TW/TCP: No network sessions available.')
        for h in holders:
            h.close()
        s.expect('Link Dropped', 2)
        s.mark()
        run(s, script(home, 'after.tw', ['login nobody pw expect 1003', 'closed']))
        s.expect('Accepted by Session')

        # A client killed in the middle of its session: the line drops and the session
        # serves the next client.
        s.mark()
        victim = subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.1', str(s.port),
                                   script(home, 'victim.tw', ['send 7', 'wait 99'])],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.expect('Accepted by Session')
        s.expect('Error 1010')  # its line is up and its request was taken
        victim.kill()
        victim.wait()
        s.expect('Link Dropped')
        s.mark()
        run(s, script(home, 'next.tw', ['login nobody pw expect 1003', 'closed']))
        s.expect('Accepted by Session')
    finally:
        s.stop()
    shutil.rmtree(SCRATCH, ignore_errors=True)
    print('sessions end to end: ok')


if __name__ == '__main__':
    main()
