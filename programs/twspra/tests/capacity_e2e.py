"""Every network session the NetInfo asks for serves a client at once, through the real
server and the independent peer.

  capacity_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

The server runs in a pseudo-terminal that the test reads only when it waits for a
line, as an operator's terminal left alone would be: its console output must never
hold up the sessions. With NETSESSIONS 200, 200 peers log in and stay; the next caller
is closed at once while the port keeps listening; once one user logs out, that caller
logs in; then every session logs out with its times. Last, twscript runs one
client more than there are sessions at once: the one turned away connects again
until a session frees, and all of them log in and out.
"""
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
SESSIONS = 200


def log_in(port, number):
    p = twpeer.Peer(port, limit=LIMIT)
    result, _ = p.login('u%d' % number, 'p%d' % number)
    assert result == 0, 'login of u%d: %d' % (number, result)
    return p


def refused(port):
    """True when the server takes the connection and closes it before answering."""
    try:
        p = twpeer.Peer(port, limit=LIMIT)
    except (twpeer.LinkError, ConnectionResetError, BrokenPipeError):
        return True
    p.close()
    return False


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        for i in range(1, SESSIONS + 2):
            f.write('ADD network "u%d" "User%d" "U" "Many" "" "p%d" "" "" ""\n' % (i, i, i))
    s = Server(home, free_port(), SESSIONS)
    peers = []
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        # Each login writes console lines that nobody reads meanwhile.
        peers = [log_in(s.port, n) for n in range(1, SESSIONS + 1)]
        assert refused(s.port), 'a caller past the last free session is closed'
        s.expect('No network sessions available')
        # Every held session still answers.
        for p in peers:
            p.request(48)
        for p in peers:
            assert p.reply(48)[0] == 48
        # One logs out: its session serves the caller that was turned away.
        first = peers.pop(0)
        first.logout()
        first.close()
        deadline = time.monotonic() + LIMIT
        while True:
            try:
                peers.append(log_in(s.port, SESSIONS + 1))
                break
            except (twpeer.LinkError, ConnectionResetError, BrokenPipeError):
                assert time.monotonic() < deadline, 'the freed session never took a caller'
        for p in peers:
            p.request(5)
        for p in peers:
            code, data = p.reply(5)
            result, = struct.unpack_from('>h', data, 0)
            assert result == 0, 'logout: %d' % result
            p.close()
        peers = []
        path = os.path.join(home, 'inout.tw')
        with open(path, 'w') as f:
            f.write('login u%d p%d expect 0\nrequest 48\nlogout expect 0\n')
        r = subprocess.run([SCRIPT, '-n', str(SESSIONS + 1), '-t', str(int(LIMIT)), '-r', '100000', '127.0.0.1',
                            str(s.port), path], capture_output=True, text=True, timeout=LIMIT + 10)
        assert r.returncode == 0 and 'twscript: %d of %d clients' % (SESSIONS + 1, SESSIONS + 1) in r.stdout, r.stdout[-3000:]
    finally:
        for p in peers:
            p.close()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('capacity: %d sessions served at once' % SESSIONS)


if __name__ == '__main__':
    main()
