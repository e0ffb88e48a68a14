"""A message whose close cannot be written on a full disk: the writer is told, and the stored
item stays whole.

  full_disk_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

anne's mailbox folder is a small file system of its own: the server runs in a mount namespace
of its own (unshare) with a tmpfs mounted over the folder, holding what the folder held. anne
writes "Kept" (2,000 bytes) while there is room. Then a file fills the folder to all but 8 KB,
and through the real server:
- a new message with a 20,000-byte body: its close answers 1039 (a file error; the error log
  names 4102, disk full), and the mailbox holds no item for it, nor the folder a file;
- "Kept" opened and written with a 20,000-byte body: its close answers 1039, and read back it
  holds its first 2,000 bytes.
Once the filling file is gone, the same new message is stored and read back whole.
"""
import os
import shlex
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import login_e2e  # noqa: E402
from login_e2e import free_port, made_post_office, run  # noqa: E402
from mail_e2e import MAILBOX, body_of, homes, list_box, read_item  # noqa: E402
from objects_e2e import items  # noqa: E402
import users_e2e  # noqa: E402  (on the path through login_e2e)

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
ROOM = 8192      # what the filling file leaves of the folder's file system
SMALL, LARGE = 2000, 20000
FILE_ERROR = 1039  # a file code (here 4102, disk full) as the client hears it


class BoxedServer(login_e2e.Server):
    """The server with a tmpfs of size KB mounted over the folder box (its files copied in)."""

    def __init__(self, home, port, box, size):
        with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
            f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\nNETSESSIONS 2\n' % port)
        self.port = port
        stash = box + '.stash'
        mount = ('rm -rf {s} && cp -a {b} {s} && mount -t tmpfs -o size={k}k tmpfs {b} && cp -a {s}/. {b}/ && '
                 'rm -rf {s} && exec "$1"').format(s=shlex.quote(stash), b=shlex.quote(box), k=size)
        users_e2e.Server.__init__(self, home, ['/usr/bin/unshare', '-Urm', '/bin/sh', '-c', mount, 'sh'])

    def view(self, path):
        """path as the server sees it, in its own mount namespace."""
        return '/proc/%d/root%s' % (self.pid, path)


def fill(folder, room):
    """Fills the file system of folder with one file until room bytes are left; its path."""
    path = os.path.join(folder, 'filling')
    block = b'\0' * 4096
    with open(path, 'wb', buffering=0) as f:
        try:
            while True:
                f.write(block)
        except OSError:
            pass
    size = os.path.getsize(path)
    assert size > room, size
    os.truncate(path, size - size % 4096 - room)
    return path


def body_file(home, name, size):
    path = os.path.join(home, name)
    with open(path, 'wb') as f:
        f.write((b'Nothing a user writes is lost. ' * (size // 31 + 1))[:size])
    return path


def write_body(var, path, size):
    return ['call 9 w0=$%s w2=6 l6=%d w10=%d f12=%s:%d:%d expect 0' % (var, at, min(500, size - at), path, at,
                                                                      min(500, size - at))
            for at in range(0, size, 500)]


def new_message(subject, path, size, expect):
    return (['call 13 b0=4 s1=%s w26=%d expect 0 save m 4' % (subject, MAILBOX)] + write_body('m', path, size) +
            ['call 12 w0=$m expect %d' % expect])


def session(server, home, name, lines):
    run(server, home, name, ['login anne Secret1 expect 0'] + lines + ['logout expect 0', 'closed'])


def listing(server, home):
    path = os.path.join(home, 'box.bin')
    if os.path.exists(path):
        os.remove(path)
    session(server, home, 'list.tw', list_box(path))
    return [(index, name) for index, name, _ in items(path)]


def read(server, home, subject):
    """The body of the one item named subject."""
    found = [index for index, name in listing(server, home) if name == subject]
    assert len(found) == 1, listing(server, home)
    path = os.path.join(home, 'read.bin')
    if os.path.exists(path):
        os.remove(path)
    session(server, home, 'read.tw', read_item(found[0], 'r', path))
    return body_of(path)


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n')
    s = login_e2e.Server(home, free_port(), 2)
    try:
        s.expect('started.')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
    finally:
        s.quit()
    box = os.path.dirname(homes(os.path.join(home, 'PPO'))['anne'][1])
    small, large = body_file(home, 'small.bin', SMALL), body_file(home, 'large.bin', LARGE)
    s = BoxedServer(home, free_port(), box, 256)
    try:
        s.expect('started.')
        session(s, home, 'kept.tw', new_message('Kept', small, SMALL, 0))
        inside = s.view(box)
        files = sorted(os.listdir(inside))
        filling = fill(inside, ROOM)

        session(s, home, 'new.tw', new_message('Lost', large, LARGE, FILE_ERROR))
        assert [name for _, name in listing(s, home)] == ['Kept'], listing(s, home)
        assert sorted(os.listdir(inside)) == sorted(files + ['filling']), (files, os.listdir(inside))
        s.expect('Closing file Error 4102')  # the error log names the disk-full code

        kept = [index for index, name in listing(s, home) if name == 'Kept'][0]
        session(s, home, 'rewrite.tw', ['call 7 w0=%d w2=%d expect 0 save m 4' % (MAILBOX, kept)] +
                write_body('m', large, LARGE) + ['call 12 w0=$m expect %d' % FILE_ERROR])
        with open(small, 'rb') as f:
            assert read(s, home, 'Kept') == f.read(), 'the earlier body of Kept'

        os.remove(filling)
        session(s, home, 'stored.tw', new_message('Stored', large, LARGE, 0))
        with open(large, 'rb') as f:
            assert read(s, home, 'Stored') == f.read(), 'the body of Stored'
    except AssertionError:
        print(s.text()[-4000:], file=sys.stderr)
        raise
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('full disk e2e: OK')


if __name__ == '__main__':
    main()
