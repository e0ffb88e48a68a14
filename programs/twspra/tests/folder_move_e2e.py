"""A folder a user moves from the desktop into a conference outlives the user, through the real
server.

  folder_move_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

anne makes a folder on her desktop, uploads a file into it and moves the folder into the
conference Library, which anne and bob both have on their desktops. The administrator then
deletes anne. bob opens Library, finds the folder, opens it and downloads the file: the
same bytes anne uploaded.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import stop  # noqa: E402
from objects_e2e import items  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
DESKTOP = 10
SAMPLE = bytes(range(256)) * 9 + b'the plan\r'


def index_of(path, name):
    found = {i for i, n, _ in items(path) if n == name}
    assert len(found) == 1, (name, items(path))
    return found.pop()


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""\n'
                'NEW "" Library "" Conference\n'
                'LINK User anne Library\n'
                'LINK User bob Library\n')
    with open(os.path.join(home, 'gone.txt'), 'w') as f:
        f.write('DEL anne\n')
    sample = os.path.join(home, 'sample.bin')
    with open(sample, 'wb') as f:
        f.write(SAMPLE)
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')

        def path(leaf):
            p = os.path.join(home, leaf)
            if os.path.exists(p):
                os.remove(p)
            return p

        run(s, home, 'make.tw', ['login anne Secret1 expect 0', 'collect %d /dev/null' % DESKTOP,
                                 'call 13 b0=2 s1=Plans w26=%d w28=5 expect 0' % DESKTOP,
                                 'logout expect 0', 'closed'])
        run(s, home, 'desk1.tw', ['login anne Secret1 expect 0', 'collect %d %s' % (DESKTOP, path('desk1.bin')),
                                  'logout expect 0', 'closed'])
        plans = index_of(os.path.join(home, 'desk1.bin'), 'Plans')
        library = index_of(os.path.join(home, 'desk1.bin'), 'Library')
        run(s, home, 'move.tw', ['login anne Secret1 expect 0', 'collect %d /dev/null' % DESKTOP,
                                 'call 7 w0=%d w2=%d expect 0 save P 4' % (DESKTOP, plans),
                                 'collect $P /dev/null',
                                 'upload $P %s' % sample,
                                 'call 12 w0=$P expect 0',
                                 'call 7 w0=%d w2=%d expect 0 save LIB 4' % (DESKTOP, library),
                                 'collect $LIB /dev/null',
                                 'call 15 w0=%d w2=%d w4=$LIB w6=1 expect 0' % (DESKTOP, plans),
                                 'logout expect 0', 'closed'])
        out = s.command('BATCH gone.txt', 'Batch Admin: Done.')
        assert "Del: Deleted 'anne'" in out, out

        run(s, home, 'desk.tw', ['login bob b0b expect 0', 'collect %d %s' % (DESKTOP, path('bobdesk.bin')),
                                 'logout expect 0', 'closed'])
        library = index_of(os.path.join(home, 'bobdesk.bin'), 'Library')
        run(s, home, 'lib.tw', ['login bob b0b expect 0' 'collect %d /dev/null' % DESKTOP,
                                'call 7 w0=%d w2=%d expect 0 save LIB 4' % (DESKTOP, library),
                                'collect $LIB %s' % path('lib.bin'), 'logout expect 0', 'closed'])
        plans = index_of(os.path.join(home, 'lib.bin'), 'Plans')
        run(s, home, 'plans.tw', ['login bob b0b expect 0' 'collect %d /dev/null' % DESKTOP,
                                  'call 7 w0=%d w2=%d expect 0 save LIB 4' % (DESKTOP, library),
                                  'collect $LIB /dev/null',
                                  'call 7 w0=$LIB w2=%d expect 0 save P 4' % plans,
                                  'collect $P %s' % path('plans.bin'), 'logout expect 0', 'closed'])
        files = sorted(set(items(os.path.join(home, 'plans.bin'))))
        assert len(files) == 1, files
        run(s, home, 'get.tw', ['login bob b0b expect 0' 'collect %d /dev/null' % DESKTOP,
                                'call 7 w0=%d w2=%d expect 0 save LIB 4' % (DESKTOP, library),
                                'collect $LIB /dev/null',
                                'call 7 w0=$LIB w2=%d expect 0 save P 4' % plans,
                                'collect $P /dev/null',
                                'download $P %d %s' % (files[0][0], path('got.bin')),
                                'logout expect 0', 'closed'])
        with open(os.path.join(home, 'got.bin'), 'rb') as f:
            got = f.read()
        assert got == SAMPLE, (len(got), got[:32])
    finally:
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('folder moved out of a deleted user: ok')


if __name__ == '__main__':
    main()
