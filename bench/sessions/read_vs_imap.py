"""Listing a large container and reading stored messages through the real
server with twscript, beside Dovecot's IMAP FETCH from a Maildir of as many
messages, in the same run.

  read_vs_imap.py <twspra> <twpomake> <twscript> <scratch folder> [messages]

The container holds ten times the messages read (10,000 items for the full
run of 1,000 messages): the messages and, for the rest, folders, since a
container gives message items at most 1,792 slots. Listing: the server sends
every item record of the mailbox (a run that only logs in and out is taken
off); Dovecot SELECTs the Maildir and FETCHes every message's FLAGS (a run
with the SELECT alone is taken off). Reading: the server's mailbox listed and
each message opened, read to its end of data and closed (the listing run is
taken off); Dovecot's FETCH of the messages' bodies (the listing taken off).
Both sides get the same bodies. Dovecot's imap process runs on the Maildir
preauthenticated, over a pipe. Prints items and messages per second of each
and their ratios. The reader asks for
512-byte packets from the start (TWPLKPSZ), as a client on a fast line does.

Measured on the shared 8-core build machine under a load of 8-25: 1,000
messages read at 700-1,300 messages/s (one run at 290 under the heaviest load),
Dovecot about 24,000 messages/s, ratio 0.03-0.05. Runs of 100 messages swing
more, since the login-only run subtracted is of the same size as the reading.
Measured again under a load of 10-29: 360-2,700 messages/s in 1,000 (mostly
above 1,000 while no other process forced the disk), Dovecot 20,000-44,000,
ratio 0.01-0.07. The server is not busy meanwhile (about a tenth of a core):
each message costs three round trips (open, end of data, close) and a dozen
replies, one per poll, so the figure follows how fast the machine wakes the
two processes. A message new to its reader also gets the reading's history
record, written without forcing it to the disk; the close then flushes the
file once.
Since the parts of every object in the send queue stream within one turn of
the session (its polls run back to back, the replies leave the socket
together), under a load of 21-27: 2,380 messages/s against 860 for the
server before, Dovecot 18,000-87,000 (its timed run is about 10-50 ms, so its
figure swings most), ratio 0.13 against 0.01. What is left is mostly the
three round trips per message between two processes on a loaded machine.
With the container of 10,000 items and the best of three runs (load 15-25):
10,000 items listed at 16,000-117,000 items/s against Dovecot's FETCH of the
flags at about 6,600,000 (its listing takes 2 ms beside a 35 ms SELECT, so
the ratio, 0.018, is mostly noise); 1,000 messages read at 1,300-9,300
messages/s against Dovecot's 11,000-23,000, ratio 0.12-0.40.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import Server, free_port, run  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
COUNT = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
ITEMS = 10 * COUNT  # items of the listed container
BODY = 4096
# The mailbox is the desktop's first item; login names the desktop.
OPEN_MAILBOX = ['collect $desktop /dev/null', 'call 7 w0=$desktop w2=0 expect 0 save box 4', 'collect $box /dev/null']
NOBODY = 65534
IMAP = '/usr/lib/dovecot/imap'


def timed(fn, runs=3):
    """The shortest of a few runs: the machine this runs on is shared."""
    best = None
    for _ in range(runs):
        start = time.monotonic()
        fn()
        took = time.monotonic() - start
        best = took if best is None else min(best, took)
    return best


def server_side(home, body):
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        lines = ['login reader pw expect 0'] + OPEN_MAILBOX
        for i in range(COUNT):
            lines.append('call 13 b0=4 s1=m%d w26=$box expect 0 save m 4' % i)
            for at in range(0, BODY, 500):
                n = min(500, BODY - at)
                lines.append('call 9 w0=$m w2=6 l6=%d w10=%d f12=%s:%d:%d expect 0' % (at, n, body, at, n))
            lines.append('call 12 w0=$m expect 0')
        lines += ['logout expect 0', 'closed']
        run(s, home, 'fill.tw', lines)
        # The folders, a few hundred a session: a session's changes to a container it holds
        # open stay in the session's memory until it closes it.
        for start in range(0, ITEMS - COUNT, 300):
            lines = ['login reader pw expect 0'] + OPEN_MAILBOX
            lines += ['call 13 b0=2 s1=f%d w26=$box expect 0' % i for i in range(start, min(start + 300, ITEMS - COUNT))]
            lines += ['logout expect 0', 'closed']
            run(s, home, 'folders.tw', lines)
        empty = ['login reader pw expect 0', 'logout expect 0', 'closed']
        listing = ['login reader pw expect 0', 'collect $desktop /dev/null', 'call 7 w0=$desktop w2=0 expect 0 save box 4',
                   'collect $box %s' % os.path.join(home, 'list.bin')]
        reads = list(listing)
        listing += ['logout expect 0', 'closed']
        for i in range(COUNT):
            reads += ['call 7 w0=$box w2=%d expect 0 save m 4' % i,
                      'collect $m %s' % os.path.join(home, 'read.bin'), 'call 12 w0=$m expect 0']
        reads += ['logout expect 0', 'closed']
        # The reader asks for full-size packets from the start, as a client on a fast line does.
        line = (8, 'SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d TWPLKPSZ 512' % s.port)
        base = timed(lambda: run(s, home, 'empty.tw', empty, line=line))
        listed = timed(lambda: run(s, home, 'list.tw', listing, line=line))
        # twscript keeps each data reply as 530 bytes (the message less its object number).
        items = os.path.getsize(os.path.join(home, 'list.bin')) // 530
        assert items >= ITEMS, 'only %d items came' % items
        whole = timed(lambda: run(s, home, 'read.tw', reads, line=line))
        read = os.path.getsize(os.path.join(home, 'read.bin'))
        assert read >= COUNT * BODY, 'only %d bytes came' % read
        print('server runs: login only %.3f s, listing %.3f s, listing and reading %.3f s' % (base, listed, whole))
        return max(listed - base, 1e-6), max(whole - listed, 1e-6)
    finally:
        s.quit()


def imap_side(scratch, body):
    mail = os.path.join(scratch, 'mail')
    for sub in ('cur', 'new', 'tmp'):
        os.makedirs(os.path.join(mail, 'Maildir', sub))
    with open(body, 'rb') as f:
        text = f.read()
    for i in range(ITEMS):
        with open(os.path.join(mail, 'Maildir', 'cur', '%d.m:2,' % i), 'wb') as f:
            f.write(b'From: reader@here\r\nSubject: m%d\r\n\r\n' % i + text)
    conf = os.path.join(scratch, 'imap.conf')
    with open(conf, 'w') as f:
        f.write('base_dir = %s\nstate_dir = %s\nmail_location = maildir:%s\nlog_path = %s\nssl = no\n' % (
            os.path.join(scratch, 'run'), os.path.join(scratch, 'run'), os.path.join(mail, 'Maildir'),
            os.path.join(scratch, 'imap.log')))
    os.makedirs(os.path.join(scratch, 'run'))
    for root, dirs, files in os.walk(scratch):
        for n in dirs + files:
            os.chmod(os.path.join(root, n), 0o777 if n in dirs else 0o666)
    os.chmod(scratch, 0o777)

    def session(commands):
        # Dovecot refuses mail access to root: the imap process runs as nobody. Each command
        # waits for its tagged answer (the process ends when its input does).
        user = ['setpriv', '--reuid=%d' % NOBODY, '--regid=%d' % NOBODY, '--clear-groups'] if os.geteuid() == 0 else []
        p = subprocess.Popen(user + ['env', 'USER=reader', 'HOME=' + mail, IMAP, '-c', conf],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = [p.stdout.readline()]
        for k, c in enumerate(commands + ['logout']):
            tag = b'%c ' % (ord('a') + k)
            p.stdin.write(tag + c.encode() + b'\r\n')
            p.stdin.flush()
            while True:
                line = p.stdout.readline()
                assert line, b''.join(out[-20:]) + p.stderr.read()
                out.append(line)
                if line.startswith(tag):
                    assert line.startswith(tag + b'OK'), line
                    break
        p.stdin.close()
        p.wait(timeout=60)
        return b''.join(out)

    session(['select INBOX'])  # the index is made once, untimed
    base = timed(lambda: session(['select INBOX']))
    out = []
    listed = timed(lambda: out.append(session(['select INBOX', 'fetch 1:* (FLAGS)'])))
    assert out[0].count(b' FETCH (FLAGS') == ITEMS
    out = []
    whole = timed(lambda: out.append(session(['select INBOX', 'fetch 1:* (FLAGS)', 'fetch 1:%d (BODY.PEEK[])' % COUNT])))
    print('Dovecot runs: select only %.3f s, listing %.3f s, listing and reading %.3f s' % (base, listed, whole))
    fetched = out[0].count(b' FETCH (BODY[] {')
    assert fetched == COUNT, (fetched, [l for l in out[0].split(b'\r\n') if l[:2] in (b'a ', b'b ', b'c ', b'd ')])
    return max(listed - base, 1e-6), max(whole - listed, 1e-6)


def main():
    scratch = os.path.join(SCRATCH, 'bench-%d' % os.getpid())
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    subprocess.run([MAKER, home], check=True, stdout=subprocess.DEVNULL, timeout=60)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "reader" "Reader" "R" "Reader" "" "pw" "" "" ""\n')
    body = os.path.join(scratch, 'body.bin')
    with open(body, 'wb') as f:
        f.write(bytes(65 + i % 26 for i in range(BODY)))
    our_list, our_read = server_side(home, body)
    their_list, their_read = imap_side(os.path.join(scratch, 'imap'), body)
    print('server through twscript: %d items listed in %.3f s: %.0f items/s' % (ITEMS, our_list, ITEMS / our_list))
    print('Dovecot IMAP FETCH:       %d items listed in %.3f s: %.0f items/s'
          % (ITEMS, their_list, ITEMS / their_list))
    print('listing ratio (server / Dovecot): %.3f' % (their_list / our_list))
    print('server through twscript: %d messages of %d bytes read in %.3f s: %.0f messages/s'
          % (COUNT, BODY, our_read, COUNT / our_read))
    print('Dovecot IMAP FETCH:       %d messages of %d bytes read in %.3f s: %.0f messages/s'
          % (COUNT, BODY, their_read, COUNT / their_read))
    print('reading ratio (server / Dovecot): %.3f' % (their_read / our_read))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
