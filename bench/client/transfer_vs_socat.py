"""The client's file transfer through the real server, beside a raw socat copy of
the same file over the same loopback, in the same run; and the login round trip.

  transfer_vs_socat.py <twspra> <twpomake> <twclient> <scratch folder> [megabytes]

The headless client logs in, opens its mailbox, uploads the file into it and
downloads it back (both checked byte for byte); the anchor is socat copying the
file from one socket to another on 127.0.0.1 (a listener writing a file, a sender
reading it). Prints the megabytes per second of each direction, the anchor's, the
ratio of the slower direction to the anchor (the goal is at least 0.5), and the
login time in milliseconds (connection, parameters and the login request's reply)
as the client measures it.

Measured on the shared 8-core build machine: upload 34-47 MB/s and download
115 MB/s against socat's 200-225 MB/s (ratio 0.15-0.23) at a load of 15, before
these changes: the client's link wrote one packet per idle round, every block was
a send of its own, and the server asked the system for waiting input (FIONREAD)
five times a block. With a link round that writes every queued packet, an upload
pump that drives the link itself, a TCP device that gathers a turn's packets into
one send, and input counted from the bytes already taken in, a 40 MB upload costs
the server 188,000 system calls instead of 686,000; the upload reached 55-75 MB/s
at loads of 24-28 (socat 190-340 MB/s). Under that load the ratio follows the CPU
each side gets: per 40 MB the client spends about 0.17 s and the server 0.2 s of
CPU, socat 0.05 s a process. The server's upload then wrote each block (a seek
and a write); it now writes 64 KB at a time: 34,800 system calls for 40 MB.

Then the client wrote every downloaded block to its temporary file (a write a
block), its link took a packet in three idle rounds, and the server asked its empty
socket for input twice a block while it sent. With the blocks written 64 KB at a
time, a packet taken in one round and a sending turn that asks an empty socket once,
at loads of 27-28: upload 59-86 MB/s and download 167-222 MB/s against socat's 38-58
MB/s, ratio 1.50-1.53 (before, in the same conditions: 0.52-0.99).
The final state (the link mended so that a login right after another session's end is
never refused, and a packet taken in three rounds as before) at a load of 48: upload
50.3 MB/s, download 90.1 MB/s, socat 47.4 MB/s, ratio 1.06; login 125 ms (with the
packet in one round, beside the full test suite at a load of 52: ratio 1.37).
"""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import Server, free_port  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MEGABYTES = float(sys.argv[5]) if len(sys.argv) > 5 else 10
LIMIT = 600


def socat_copy(source, target):
    """Seconds socat takes to copy source through a loopback socket into target."""
    port = free_port()
    listener = subprocess.Popen(['socat', '-u', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr' % port,
                                 'CREATE:%s' % target], stderr=subprocess.PIPE)
    deadline = time.monotonic() + LIMIT
    start = time.monotonic()
    while True:
        sender = subprocess.run(['socat', '-u', 'FILE:%s' % source, 'TCP:127.0.0.1:%d' % port],
                                stderr=subprocess.DEVNULL)
        if sender.returncode == 0:
            break
        # The listener is not listening yet: try again, within the limit.
        assert time.monotonic() < deadline, 'socat never listened'
        start = time.monotonic()
    listener.wait(timeout=LIMIT)
    return time.monotonic() - start


def main():
    scratch = os.path.join(SCRATCH, 'bench-%d' % os.getpid())
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    subprocess.run([MAKER, home], check=True, stdout=subprocess.DEVNULL, timeout=60)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "mover" "Mover" "M" "Mover" "" "pw" "" "" ""\n')
    data = os.urandom(int(MEGABYTES * 1024 * 1024))
    source, copy, anchor = (os.path.join(scratch, n) for n in ('file.bin', 'copy.bin', 'anchor.bin'))
    with open(source, 'wb') as f:
        f.write(data)

    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        with open(os.path.join(home, 'm.twp'), 'w') as f:
            f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0 TWPLKPSZ 512\n' % s.port)
        settings = os.path.join(home, 'm.tws')
        with open(settings, 'w') as f:
            f.write('CONNVIA "m.twp"\nUSERID "mover"\nPASSWORD "pw"\n')
        r = subprocess.run([CLIENT, '--headless', settings, '--transfer', source, copy], capture_output=True,
                           text=True, timeout=LIMIT, cwd=home, env=dict(os.environ, TW_HOME=home))
        assert r.returncode == 0, r.stdout + r.stderr
    finally:
        s.quit()
    with open(copy, 'rb') as f:
        assert f.read() == data, 'the downloaded copy differs'
    up = int(re.search(r'uploaded \d+ bytes in (\d+) ms', r.stdout).group(1)) / 1000
    down = int(re.search(r'downloaded \d+ bytes in (\d+) ms', r.stdout).group(1)) / 1000
    login = int(re.search(r'logged in, server version \d+, in (\d+) ms', r.stdout).group(1))
    raw = socat_copy(source, anchor)
    with open(anchor, 'rb') as f:
        assert f.read() == data, 'the socat copy differs'
    mb = len(data) / (1024 * 1024)
    rate = lambda seconds: mb / max(seconds, 1e-3)  # noqa: E731
    print('file %.1f MB: upload %.1f MB/s, download %.1f MB/s, socat %.1f MB/s, ratio %.2f (goal 0.5); '
          'login %d ms' % (mb, rate(up), rate(down), rate(raw), rate(max(up, down)) / rate(raw), login))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
