"""Stored objects over the real server: a user added at the console logs in with
twscript, reads the desktop the login reply names, opens the mailbox it lists and
lists it with its unread marks, creates a message with a 20 KB
body, fields and a subject, reads every part back byte for byte, renames and
deletes items and marks them read; the server restarts and the items, their
SysIDs and the unread marks are still there. The independent peer finds the mailbox's
item on the desktop by the mailbox's type (24; 1 for clients before 1675), lists the
mailbox's item records and reads an envelope and a body with its own decoding.

  objects_e2e.py <twspra> <twpomake> <twscript> <scratch folder>
"""
import glob
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import Server, free_port, made_post_office, run  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
UNREAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'sessions', 'tests', 'unread.py')
MAILBOX_NAME = 'MailBox'   # the desktop's item of the user's mailbox
RECORD = 530          # a collected data reply: type, index, fourth word, 524 bytes


def replies(path):
    """The collected data replies of one object: (type, index, fourth, bytes)."""
    out = []
    if not os.path.exists(path):   # nothing came but the end of data
        return out
    with open(path, 'rb') as f:
        data = f.read()
    for at in range(0, len(data) - RECORD + 1, RECORD):
        t, i, w = struct.unpack_from('<HHH', data, at)
        out.append((t, i, w, data[at + 6:at + RECORD]))
    return out


def form_fields(path):
    """A form's collected field parts: {field id: (wire type, value bytes)}."""
    out = {}
    for t, _, _, b in replies(path):
        if t >= 1000:
            n, = struct.unpack_from('<H', b, 0)
            value = b[2:2 + (n & 0x7FFF)]
            out[t] = (struct.unpack_from('>H', value, 0)[0], value[2:])
    return out


def items(path):
    """Item records (data type 1): (index, name, unread)."""
    out = []
    for t, i, _, b in replies(path):
        if t == 1:
            flags, = struct.unpack_from('<H', b, 5)
            name = b[16:16 + b[15]].decode('mac_roman')
            out.append((i, name, bool(flags & 0x8000)))
    return out


def data_of(recs, kind):
    """The bytes of a data part sent in blocks: the length word (bit 15 the last) and the data."""
    out = b''
    for t, _, _, b in recs:
        if t == kind:
            n, = struct.unpack_from('<H', b, 0)
            out += b[2:2 + (n & 0x7FFF)]
    return out


def pascal(b, at):
    return b[at + 1:at + 1 + b[at]].decode('mac_roman')


class ObjectPeer(twpeer.Peer):
    """The independent peer reading objects: requests 63 and 66 go with their words
    most significant byte first; replies come packed with their head words so too."""

    def data_replies(self, obj):
        """The data replies of obj until its end of data: (type, index, bytes after the head)."""
        out = []
        while True:
            code, data = self.reply()
            if struct.unpack_from('>H', data, 0)[0] != obj:
                continue
            if code == 24:
                return out
            if code == 8:
                t, i = struct.unpack_from('>HH', data, 2)
                out.append((t, i, data))

    def list_items(self, obj):
        self.request(66, struct.pack('>hh', obj, 1))
        code, data = self.reply(66)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data
        return self.items_of(obj)

    def open_item(self, container, index):
        """Opens item index of container (request 63): the new object's ObjID and told type."""
        self.request(63, struct.pack('>hh', container, index))
        code, data = self.reply(63)
        result, told, obj, idx = struct.unpack_from('>hHhh', data, 0)
        assert result == 0 and idx == index, data[:16]
        return obj, told

    def open_document(self, container, index):
        """Opens item index of container with request 7: (ObjID, the flags word at 30, the saved
        rectangle at 18: top, left, bottom, right)."""
        self.request(7, struct.pack('>hhh', container, index, 0))
        code, data = self.reply(7)
        result, = struct.unpack_from('>h', data, 0)
        assert result == 0, data[:16]
        obj, = struct.unpack_from('>h', data, 4)
        return obj, struct.unpack_from('>I', data, 30)[0], struct.unpack_from('>4h', data, 18)

    def place(self, obj, percent, rect):
        """A document's placement (update 9, kind 17, 16 bytes): the rectangle (top, left, bottom,
        right) from 6 and the split percentage at 14, in the order the link gives an update: the
        head words and the word at 14 most significant byte first, bytes 8 to 11 turned as one
        32-bit field (so bottom, then left, each most significant byte first), the words at 6 and
        12 as the host holds them (least significant byte first). The result."""
        top, left, bottom, right = rect
        body = struct.pack('>hhh', obj, 17, 0) + struct.pack('<h', top) + struct.pack('>hh', bottom, left) + \
            struct.pack('<h', right) + struct.pack('>h', percent)
        self.request(9, body)
        code, data = self.reply(9)
        return struct.unpack_from('>h', data, 0)[0]

    def close_object(self, obj):
        self.request(12, struct.pack('>hh', obj, 0))
        code, data = self.reply(12)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]

    def items_of(self, obj):
        """The item records the server sends for obj until its end of data."""
        items = []
        for t, i, d in self.data_replies(obj):
            if t == 1:
                # The wire item record after the head: kind, a value, the flags (as the server
                # keeps them: least significant byte first), ..., the name at 15.
                flags, = struct.unpack_from('<H', d, 8 + 5)
                items.append((i, pascal(d, 8 + 15), bool(flags & 0x8000)))
        return items

    def read(self, container, index):
        self.request(63, struct.pack('>hh', container, index))
        code, data = self.reply(63)
        result, told, obj, idx = struct.unpack_from('>hHhh', data, 0)
        assert result == 0 and idx == index, data[:16]
        size = struct.unpack_from('>H', data, 12)[0] | struct.unpack_from('>H', data, 14)[0] << 16
        parts = self.data_replies(obj)
        envelope = [d for t, _, d in parts if t == 3][0]
        # The envelope: counts (least significant byte first), kind and flag bytes, the
        # author's name, the second date most significant byte first, the option word.
        count4, count5 = struct.unpack_from('<HH', envelope, 12)
        author = pascal(envelope, 18)
        body = b''
        for t, _, d in parts:
            if t == 6:
                n, = struct.unpack_from('>H', d, 8)   # the link sends this length word swapped
                body += d[10:10 + (n & 0x7FFF)]
        self.request(12, struct.pack('<hh', obj, 0))
        self.reply(12)
        return told, size, author, (count4, count5), body


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""\n')
    body = bytes((i * 7 + i // 251) % 256 for i in range(20 * 1024))
    with open(os.path.join(home, 'body.bin'), 'wb') as f:
        f.write(body)
    fields = {1000: b'the first field text', 1001: b'a second field, longer than the first'}
    for fid, value in fields.items():
        with open(os.path.join(home, 'f%d.bin' % fid), 'wb') as f:
            f.write(value)
    subject = 'A subject longer than the twenty-nine characters of an item'

    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        path = lambda name: os.path.join(home, name)  # noqa: E731
        # The desktop's items come after the login reply unasked; its first item is the
        # mailbox, which is opened from it.
        lines = ['login anne Secret1 expect 0', 'collect $desktop %s' % path('desktop.bin'),
                 'call 7 w0=$desktop w2=0 expect 0 save box 4', 'collect $box %s' % path('empty.bin')]
        for name in ('first', 'second', 'third'):
            lines.append('call 13 b0=4 s1=%s w26=$box w28=77 expect 0 save %s 4' % (name, name))
        for at in range(0, len(body), 500):
            n = min(500, len(body) - at)
            lines.append('call 9 w0=$first w2=6 l6=%d w10=%d f12=%s:%d:%d expect 0' % (at, n, path('body.bin'), at, n))
        lines.append('call 9 w0=$first w2=9 s6=%s expect 0' % subject.replace(' ', '_'))
        for fid, value in fields.items():
            lines.append('call 9 w0=$first w2=%d w8=%d f10=%s:0:%d expect 0' % (fid, len(value), path('f%d.bin' % fid),
                                                                                  len(value)))
        lines += ['call 12 w0=$%s expect 0' % n for n in ('first', 'second', 'third')]
        # Read back, rename the second, delete the third, mark the first read.
        lines += ['call 7 w0=$box w2=0 expect 0 save back 4', 'collect $back %s' % path('back.bin'),
                  'call 12 w0=$back expect 0',
                  'call 9 w0=$box w2=1 w4=1 l8=0 s22=renamed expect 0',
                  'call 11 w0=$box w2=1 w4=2 expect 0',
                  'call 9 w0=$box w2=15 w4=0 expect 0',
                  'call 66 w0=$box w2=1 expect 0', 'collect $box %s' % path('list1.bin'),
                  'logout expect 0', 'closed']
        run(s, home, 'write.tw', lines)
        assert items(path('desktop.bin')) == [(0, MAILBOX_NAME, False)], items(path('desktop.bin'))
        assert items(path('empty.bin')) == [], items(path('empty.bin'))
        back = replies(path('back.bin'))
        assert data_of(back, 6) == body, 'the body read back differs'
        tail = [b for t, _, _, b in back if t == 9]
        assert tail and pascal(tail[0], 0) == subject[29:], tail
        got = {t: b[2:2 + (struct.unpack_from('<H', b, 0)[0] & 0x7FFF)] for t, _, _, b in back if t >= 1000}
        assert got == fields, got
        envelope = [b for t, _, _, b in back if t == 3][0]
        assert pascal(envelope, 10) == 'anne', envelope[:40]
        # The first message is listed by its subject (its first 29 characters) once saved.
        assert items(path('list1.bin')) == [(0, subject[:29], False), (1, 'renamed', False)], items(path('list1.bin'))
    finally:
        s.quit()

    # The unread marks, read by their own reader: the mailbox's entry has seen the SysID of
    # the third message, the newest, which anne deleted; the table of highest SysIDs holds the
    # newest message left for the mailbox, an older one.
    marks_file, = glob.glob(os.path.join(home, 'PPO', 'U', '*', '*', 'UnreadTab'))
    with open(marks_file, 'rb') as f:
        marks = f.read()
    entries = subprocess.run(['/usr/bin/python3', UNREAD, marks_file], capture_output=True, text=True,
                             check=True).stdout.split()
    assert len(entries) == 4 and entries[3] == '-', entries

    # After a restart: the items, the table of highest SysIDs and the unread marks are kept;
    # the independent peer lists the mailbox and reads the message with its own decoding.
    with open(os.path.join(home, 'PPO', 'SysIDTab'), 'rb') as f:
        table = f.read()
    count, = struct.unpack_from('<H', table, 0)
    highest = [struct.unpack_from('<hII', table, 2 + 14 * i) for i in range(count)]
    assert any(v != 0 and h > 0 for v, _, h in highest), highest
    mailbox = [(v, c, h) for v, c, h in highest if (v, c) == (int(entries[0]), int(entries[1]))]
    assert mailbox and 0 < mailbox[0][2] < int(entries[2]), (entries, highest)
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        # The desktop's item of anne's own mailbox has the mailbox's type (24) for a client from
        # 1675 on, and its own kind (1) for older ones.
        for version, kind in ((1674, 1), (1675, 24)):
            p = ObjectPeer(s.port)
            result, reply = p.login('anne', 'Secret1', version=version)
            assert result == 0, result
            desktop, = struct.unpack_from('>h', reply, 2)
            # (a client before 1675 is told no end of data: its one item is waited for)
            while True:
                _, d = p.reply(8)
                if struct.unpack_from('>HH', d, 0) == (desktop, 1):
                    break
            assert d[8] == kind, (version, d[8])
            p.logout()
            assert p.closed()
        p = ObjectPeer(s.port)
        result, reply = p.login('anne', 'Secret1')
        assert result == 0, result
        desktop, = struct.unpack_from('>h', reply, 2)
        assert desktop >= 10, reply[:8]
        assert p.items_of(desktop) == [(0, MAILBOX_NAME, False)]
        box, told = p.open_item(desktop, 0)
        assert told == 24, told   # the user's own mailbox
        assert p.items_of(box) == [(0, subject[:29], False), (1, 'renamed', False)]
        assert p.list_items(box) == [(0, subject[:29], False), (1, 'renamed', False)]
        told, size, author, counts, got = p.read(box, 0)
        assert told == 4 and author == 'anne' and counts == (0, 0), (told, author, counts)
        assert got == body and size >= len(body), (len(got), size)
        # A message opened from the mailbox tells the write right 0x20 and the delete right
        # 0x04; the window's placement it is given comes back with the next opening, its
        # rectangle at 18 most significant byte first.
        obj, flags, rect = p.open_document(box, 0)
        assert flags & 0x24 == 0x24 and rect == (0, 0, 0, 0), (hex(flags), rect)
        placed = (40, 30, 340, 530)
        assert p.place(obj, 60, placed) == 0
        assert p.place(obj, 60, (340, 30, 40, 530)) == 1020   # not a rectangle: kept as it was
        p.close_object(obj)
        obj, flags, rect = p.open_document(box, 0)
        assert rect == placed, rect
        p.close_object(obj)
        p.logout()
        assert p.closed()
    finally:
        s.quit()
    with open(os.path.join(home, 'PPO', 'SysIDTab'), 'rb') as f:
        assert f.read() == table, 'the table of highest SysIDs changed without new items'
    with open(marks_file, 'rb') as f:
        assert f.read() == marks, 'the unread marks changed without reading'
    shutil.rmtree(home, ignore_errors=True)
    print('objects end to end: ok')


if __name__ == '__main__':
    main()
