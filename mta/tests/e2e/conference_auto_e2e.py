"""A message written in a conference is addressed to it and delivered there.

  conference_auto_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

BATCH adds anne and bob and the conference "Projects", linked into both desktops.
anne opens the conference, creates a message in it (request 13 in the open
conference), writes its body and sends it without naming any recipient: the
message lands in her mailbox addressed to the conference, and sending it
delivers it into "Projects", where bob lists it and reads it back with anne's
body, and which the message's envelope names as its one recipient. Once anne and bob are
deleted, the store audit takes anne's mailbox out of the server's table of highest SysIDs;
the conference, still there, keeps its entry. Each step waits for what it needs, at most
LIMIT seconds.
"""
import os
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import LIMIT, MAKER, Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import SENT, body_of, stop  # noqa: E402
from objects_e2e import items, pascal, replies  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
DESKTOP = 10
KIND_CONFERENCE = 2
SUBJECT = 'Plans for the week'


def desk_index(path, name):
    found = [i for i, n, _ in items(path) if n == name]
    assert len(found) == 1, (name, items(path))
    return found[0]


def sysid_entries(home):
    """The used entries (volume, conference id, highest SysID) of the server's "SysIDTab"."""
    with open(os.path.join(home, 'PPO', 'SysIDTab'), 'rb') as f:
        table = f.read()
    count, = struct.unpack_from('<H', table, 0)
    entries = [struct.unpack_from('<hII', table, 2 + 14 * i) for i in range(count)]
    return [e for e in entries if e[0] != 0]


def main():
    home, _ = made_post_office(SCRATCH, MAKER, name='conf-auto')
    path = lambda name: os.path.join(home, name)  # noqa: E731
    users = {'anne': 'Secret1', 'bob': 'b0b'}
    setup = ['ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""' % (u, u.title(), u.title(), p) for u, p in users.items()]
    setup += ['NEW "" Projects "all projects" Conference', 'LINK User anne Projects', 'LINK User bob Projects']
    with open(path('setup.txt'), 'w') as f:
        f.write('\n'.join(setup) + '\n')
    body = b'Written in the conference, sent to nobody by name.\r' * 40
    with open(path('body.bin'), 'wb') as f:
        f.write(body)
    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH setup.txt', 'Batch Admin: Done.')
        assert out.count("Add: Added '") == len(users) and 'failed' not in out, out
        run(s, home, 'desk.tw', ['login anne Secret1 expect 0', 'collect %d %s' % (DESKTOP, path('desk.bin')),
                                 'logout expect 0', 'closed'])
        conf = ['call 7 w0=%d w2=%d expect 0 save conf 4' % (DESKTOP, desk_index(path('desk.bin'), 'Projects'))]
        write = ['call 13 b0=4 s1=%s w26=$conf expect 0 save m 4' % SUBJECT.replace(' ', '_')]
        for at in range(0, len(body), 500):
            n = min(500, len(body) - at)
            write.append('call 9 w0=$m w2=6 l6=%d w10=%d f12=%s:%d:%d expect 0' % (at, n, path('body.bin'), at, n))
        write += ['call %d w0=$m w2=-1 w4=0 expect 0' % SENT, 'call 12 w0=$m expect 0']
        run(s, home, 'write.tw', ['login anne Secret1 expect 0'] + conf + write + ['logout expect 0', 'closed'])
        # bob finds it in the conference.
        deadline = time.monotonic() + LIMIT
        while True:
            listing = path('conf.bin')
            if os.path.exists(listing):
                os.remove(listing)
            run(s, home, 'bob-desk.tw', ['login bob b0b expect 0', 'collect %d %s' % (DESKTOP, path('bob-desk.bin')),
                                         'logout expect 0', 'closed'])
            bob_conf = ['call 7 w0=%d w2=%d expect 0 save conf 4' % (DESKTOP, desk_index(path('bob-desk.bin'), 'Projects'))]
            run(s, home, 'bob.tw', ['login bob b0b expect 0'] + bob_conf +
                ['collect $conf %s' % listing, 'logout expect 0', 'closed'])
            names = [n for _, n, _ in items(listing)]
            if SUBJECT in names:
                break
            assert time.monotonic() < deadline, (names, s.text()[-3000:])
        message = path('read.bin')
        run(s, home, 'bob-read.tw', ['login bob b0b expect 0'] + bob_conf +
            ['call 7 w0=$conf w2=%d expect 0 save m 4' % desk_index(listing, SUBJECT),
             'collect $m %s' % message, 'call 12 w0=$m expect 0', 'logout expect 0', 'closed'])
        assert body_of(message) == body, len(body_of(message))
        # Its envelope names the conference as its one recipient.
        # (a name part: the count, then each entry's kind, flags and name)
        names = [(struct.unpack_from('<H', b, 0)[0], b[2], pascal(b, 4)) for t, _, _, b in replies(message) if t == 4]
        assert names == [(1, KIND_CONFERENCE, 'Projects')], (names, s.text()[-3000:])
        assert 'AutoAddress' not in s.text(), s.text()[-3000:]
        stop(s)
        s = None
        # Its users deleted, the store audit takes anne's mailbox out of the table of highest
        # SysIDs; the conference, still there, keeps its entry.
        before = sysid_entries(home)
        s = Server(home, free_port(), 8)
        s.expect('started.')
        s.expect('> ')
        with open(path('del.txt'), 'w') as f:
            f.write('DEL anne\nDEL bob\n')
        out = s.command('BATCH del.txt', 'Batch Admin: Done.')
        assert out.count("Del: Deleted '") == 2, out
        s.command('CMD 10102', 'Trash collection ended')
        stop(s)
        s = None
        after = sysid_entries(home)
        # The conference got the message after anne's mailbox did: its entry has the higher SysID.
        assert len(before) == 2 and after == [max(before, key=lambda e: e[2])], (before, after)
    finally:
        if s:
            stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('conference auto-addressing e2e: OK')


if __name__ == '__main__':
    main()
