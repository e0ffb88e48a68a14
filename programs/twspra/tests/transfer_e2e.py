"""Files go up and down through the real server over TCP.

  transfer_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with one user; twscript logs in, uploads a file into the
user's mailbox (the session's first object, ObjID 10), downloads it whole,
resumes a download of its data fork at an offset, is refused an offset past the
end (which leaves no file), a password change without the right and a control request of a user who is
not an administrator, and two files with resource forks go up, one of each
stored kind (6: the fork beside the data, 35: the fork after it), and come down
with both forks; a second login downloads the first file again. The mailbox's item list
is then read from the store with this script's own decoding: the complete file
items of the uploaded names.
"""
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import MAKER, Server, free_port, made_post_office, run, user_homes  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
SIZE = 30000
ITEM_SIZE, DIR_HEADER = 184, 966


def mailbox_items(home):
    """The item records (kind, flags, name) of every user's mailbox."""
    items = []
    for leaf in user_homes(home):
        path = os.path.join(leaf, 'MailBox', 'ENInfo')
        if not os.path.exists(path):
            continue
        data = open(path, 'rb').read()
        first, = struct.unpack_from('<I', data, 2)
        count1, count2 = struct.unpack_from('<HH', data, 12)
        assert first >= DIR_HEADER and first + (count1 + count2) * ITEM_SIZE <= len(data), (path, first, count1)
        for i in range(count1 + count2):
            rec = data[first + i * ITEM_SIZE:first + (i + 1) * ITEM_SIZE]
            flags, = struct.unpack_from('<H', rec, 14)
            items.append((rec[0], flags, rec[25:25 + rec[24]].decode('latin-1')))
    return items


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""\n')
    data = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(SIZE))
    up = os.path.join(home, 'report.bin')
    with open(up, 'wb') as f:
        f.write(data)
    whole, resumed, again = (os.path.join(home, n) for n in ('whole.bin', 'resumed.bin', 'again.bin'))
    forks = {}
    for kind, size in ((6, 1500), (35, 2500)):
        data_fork, rsrc_fork = (os.path.join(home, 'forks%d.%s' % (kind, ext)) for ext in ('bin', 'rsrc'))
        with open(data_fork, 'wb') as f:
            f.write(bytes((i * 11 + kind) & 0xFF for i in range(size)))
        with open(rsrc_fork, 'wb') as f:
            f.write(bytes((i * 5 + 3) & 0xFF for i in range(size + 700)))
        forks[kind] = (data_fork, rsrc_fork)
    with open(resumed, 'wb') as f:
        f.write(data[:10000])

    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        lines = [
            'login anne Secret1 expect 0', 'call 7 w0=$desktop w2=0 expect 0 save box 4',
            'upload $box %s expect 0' % up,
            'download $box 0 %s expect 0' % whole,
            'download $box 0 %s resume 12 10000 expect 0' % resumed,
            'download $box 0 %s resume 12 %d expect 1020' % (again, SIZE + 1),
            'password Secret1 Other expect 1030',
            'control 6 expect 1029']
        # Both forks up and down again, for each stored kind of file.
        for kind, (data_fork, rsrc_fork) in forks.items():
            lines.append('upload $box %s type %d rsrc %s expect 0' % (data_fork, kind, rsrc_fork))
        for index, (data_fork, rsrc_fork) in enumerate(forks.values(), 1):
            lines.append('download $box %d %s.down rsrc %s.down expect 0' % (index, data_fork, rsrc_fork))
        out = run(s, home, 'up.tw', lines + ['logout expect 0'])
        assert 'uploaded %d bytes' % SIZE in out, out
        assert open(whole, 'rb').read() == data, 'the download differs'
        assert open(resumed, 'rb').read() == data, 'the resumed download differs'
        # A refused download writes nothing, and no download leaves its blocks' spool behind.
        assert not os.path.exists(again), 'the refused download made its file'
        spooled = [n for n in os.listdir(home) if '.part-' in n]
        assert not spooled, spooled
        # The first session's client (version 2200) sent blocks of 255 bytes with the last-block
        # flag in the length word's high byte; a client of 3500 sends the 15-bit length and bit 15.
        newer = os.path.join(home, 'newer.bin')
        with open(newer, 'wb') as f:
            f.write(data[::-1])
        out = run(s, home, 'again.tw', ['login anne Secret1 version 3500 expect 0',
                                        'call 7 w0=$desktop w2=0 expect 0 save box 4',
                                        'download $box 0 %s expect 0' % again,
                                        'upload $box %s expect 0' % newer,
                                        'download $box 3 %s.down expect 0' % newer,
                                        'logout expect 0'])
        assert open(again, 'rb').read() == data, 'the second session read another file'
        assert open(newer + '.down', 'rb').read() == data[::-1], "the newer client's upload differs"
        for kind, (data_fork, rsrc_fork) in forks.items():
            for name in (data_fork, rsrc_fork):
                assert open(name + '.down', 'rb').read() == open(name, 'rb').read(), (kind, name)
    finally:
        s.quit()
    items = mailbox_items(home)
    assert [(kind, name) for kind, _, name in items] == [(6, 'report.bin'), (6, 'forks6.bin'),
                                                          (35, 'forks35.bin'), (6, 'newer.bin')], items
    for _, flags, name in items:
        assert not flags & 0x0400, 'the file is marked partial: %r' % (items,)
    shutil.rmtree(home, ignore_errors=True)
    print('transfers end to end: ok')


if __name__ == '__main__':
    main()
