"""The client logs in through the real server.

  client_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with a user added by the console's BATCH; the server runs in
a pseudo-terminal on a free TCP port. The headless client, started with a
settings file that names a connection document, logs in, reads the desktop the
server names in its login reply, opens the mailbox it lists and logs off (a user
and the administrator of the new post office, with the password given to the
post-office tool); a wrong password and an unknown user are refused with the server's
code; with no server listening the login fails with "no connection" after the
retries the document asks for. Through socat as a relay, a client that stays
logged in sees the link fail when the relay is killed: state 8 and an alert; a
download cut that way leaves no file behind.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
import peerlines  # noqa: E402
from clientlib import post_office  # noqa: E402
from login_e2e import LIMIT, free_port  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])


def settings_file(home, name, port, user, password, extra=''):
    """Writes a settings file naming a connection document to port; its path."""
    with open(os.path.join(home, name + '.twp'), 'w') as f:
        f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n%s' % (port, extra))
    settings = os.path.join(home, name + '.tws')
    with open(settings, 'w') as f:
        f.write('CONNVIA "%s.twp"\nUSERID "%s"\nPASSWORD "%s"\n' % (name, user, password))
    return settings


def client(home, name, port, user, password, extra='', args=()):
    """Runs the headless client with a settings file naming a connection document."""
    settings = settings_file(home, name, port, user, password, extra)
    r = subprocess.run([CLIENT, '--headless', settings] + list(args), capture_output=True, text=True,
                       timeout=LIMIT * 3, cwd=home, env=dict(os.environ, TW_HOME=home))
    return r.returncode, r.stdout + r.stderr


def read_line(proc, what):
    """The next line of the process's output that is not about the desktop; fails after LIMIT."""
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            line = peerlines.next_line(proc.stdout, deadline)
        except TimeoutError:
            break
        if not line:
            break
        if line.startswith(what) or line.startswith('login failed'):
            return line
    proc.kill()
    raise AssertionError('waited for %r from the client' % what)


def cut_through_relay(home, name, port, args, when, server_bytes=None):
    """Runs the headless client with args through a socat relay to port and kills the relay
    once the client prints the line starting with when; with server_bytes the relay itself
    ends the link after it has read that many bytes from the server. The client's output and
    exit status."""
    relay_port = free_port()
    limit = ',readbytes=%d' % server_bytes if server_bytes else ''
    relay = subprocess.Popen(['socat', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr' % relay_port,
                              'TCP:127.0.0.1:%d%s' % (port, limit)], stderr=subprocess.DEVNULL)
    try:
        # The relay takes one connection; until it listens the client retries.
        path = settings_file(home, name, relay_port, 'erin', 'Pw123', 'RETRIES 50 RETRYDELAY 1\n')
        c = subprocess.Popen([CLIENT, '--headless', path] + args, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, cwd=home, env=dict(os.environ, TW_HOME=home))
        line = read_line(c, when)
        assert line.startswith(when), line
    finally:
        relay.kill()
        relay.wait()
    out = peerlines.rest(c.stdout, LIMIT * 2)
    c.wait(timeout=LIMIT)
    return line + out, c.returncode


def main():
    home, s, port = post_office(SCRATCH, MAKER, admin_password='Adm1n')
    try:
        rc, out = client(home, 'good', port, 'erin', 'Pw123')
        assert rc == 0, 'client exit %d:\n%s\nserver:\n%s' % (rc, out, s.text()[-3000:])
        assert 'logged in' in out and 'logged off, state 0' in out, out
        # The desktop lists the mailbox alone; the mailbox of a new user is empty and is
        # told as the user's own (24).
        assert 'desktop 10 type 0 items 1\n' in out, out
        assert 'mailbox 12 type 24 items 0\n' in out, out

        # A file up into the mailbox and down again through the client's transfer, byte for byte.
        data = os.urandom(700 * 1024 + 13)
        up, down = os.path.join(home, 'up.bin'), os.path.join(home, 'down.bin')
        with open(up, 'wb') as f:
            f.write(data)
        rc, out = client(home, 'good', port, 'erin', 'Pw123', args=['--transfer', up, down])
        assert rc == 0 and 'uploaded %d bytes' % len(data) in out and 'downloaded %d bytes' % len(data) in out, out
        with open(down, 'rb') as f:
            assert f.read() == data, 'the downloaded copy differs'
        # The uploaded file stays in the mailbox: the next login lists it.
        rc, out = client(home, 'good', port, 'erin', 'Pw123')
        assert rc == 0 and 'mailbox 12 type 24 items 1\n' in out, out

        rc, out = client(home, 'admin', port, 'ADMIN', 'Adm1n')
        assert rc == 0 and 'desktop 10 type 0 items 1\n' in out and 'mailbox 12 type 24' in out, out

        rc, out = client(home, 'wrongpw', port, 'erin', 'nope')
        assert rc == 1 and 'login failed 1003' in out, out

        rc, out = client(home, 'nouser', port, 'nobody', 'x')
        assert rc == 1 and 'login failed 1003' in out, out

        # A relay nobody here wrote between the client and the server, killed mid-session.
        out, code = cut_through_relay(home, 'relay', port, ['--stay'], 'logged in')
        assert code == 0, out
        # The alert of the cut link (1027) is taken by whichever line comes after it.
        assert 'session ended, state 8' in out and '1027' in out, out

        # A download cut halfway by the relay, which stops after 6 MB from the server: 1027,
        # state 8, and no file under the copy's name nor a temporary one beside it.
        big = os.path.join(home, 'big.bin')
        with open(big, 'wb') as f:
            f.write(os.urandom(12 * 1024 * 1024))
        cut = os.path.join(home, 'cut', 'copy.bin')
        os.makedirs(os.path.dirname(cut))
        out, code = cut_through_relay(home, 'cutrelay', port, ['--transfer', big, cut], 'download failed',
                                      server_bytes=6 * 1024 * 1024)
        assert code == 3, out
        assert 'download failed 1027, state 8' in out, out
        assert os.listdir(os.path.dirname(cut)) == [], os.listdir(os.path.dirname(cut))
    finally:
        s.quit()

    # Nobody listens any more: the connection is refused, twice retried a second apart.
    rc, out = client(home, 'down', port, 'erin', 'Pw123', 'RETRIES 2 RETRYDELAY 1\n')
    assert rc == 1 and 'login failed 1044' in out, out
    shutil.rmtree(home, ignore_errors=True)
    print('client_e2e: all passed')


if __name__ == '__main__':
    main()
