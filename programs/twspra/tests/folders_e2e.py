"""Thousands of folders made in one container through the real server, and the text of names
on the wire.

  folders_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

anne, whose last name has a letter outside ASCII, makes 2,000 folders one after another in
her mailbox with twscript, each closed again, their names holding letters outside ASCII as a
client sends them (Mac Roman). Then she writes a message whose subject is longer than an item
shows, and searches the directory for herself. Checked:
- every folder is made; the mailbox lists them all, names in Mac Roman on the wire;
- the message's subject part carries the subject past the 29 characters an item shows, in Mac
  Roman; the directory's entry names her in Mac Roman;
- after the server stops, the independent reader finds the names stored in Windows-1252, and
  the folders on the disk carry the letter names of the unique-name search: with every one-
  and two-letter name taken first, the first 2,000 names in odometer order (A ... Z, AA ...
  ZZ, AAA ...).
"""
import glob
import itertools
import os
import shutil
import string
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import container_check  # noqa: E402
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402
from mail_e2e import add_users, stop  # noqa: E402
from objects_e2e import replies  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MAILBOX = 11
FOLDERS = 2000
NAME = 'F\u00e4cher %04d'   # each folder's name
SUBJECT = 'Gr\u00fc\u00dfe aus K\u00f6ln und \u00c9vian, mit \u00e0 la carte'  # more than the item's 29
AUTHOR = 'Anne A. Ashd\u00f6wn'


def letters(n):
    """The first n letter names in odometer order."""
    out = []
    for length in range(1, 4):
        out += [''.join(p) for p in itertools.product(string.ascii_uppercase, repeat=length)]
    return out[:n]


def field(text):
    """A twscript string field: Mac Roman bytes, blanks written as '_'."""
    return text.replace(' ', '_').encode('mac_roman')


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    path = lambda name: os.path.join(home, name)  # noqa: E731
    # The batch file and the directory hold her name in Windows-1252.
    with open(path('users.txt'), 'w', encoding='cp1252') as f:
        f.write('ADD network "anne" "Ashd\u00f6wn" "A" "Anne" "" "Secret1" "" "" ""\n')
    added, _ = add_users(home, 'users.txt', 4)
    assert "Add: Added 'anne'" in added, added[-3000:]
    s = Server(home, free_port(), 4)
    s.expect('started.')
    s.expect('> ')
    names = [NAME % i for i in range(FOLDERS)]
    try:
        lines = [b'login anne Secret1 expect 0']
        for name in names:
            lines += [b'call 13 b0=2 s1=%s w26=%d expect 0 save f 4' % (field(name), MAILBOX),
                      b'call 12 w0=$f expect 0']
        lines += [b'call 13 b0=4 s1=Note w26=%d expect 0 save m 4' % MAILBOX,
                  b'call 9 w0=$m w2=9 s6=%s expect 0' % field(SUBJECT), b'call 12 w0=$m expect 0',
                  # The address book keeps its name.
                  b'call 13 b0=2 s1=Address_Book w26=%d expect 0 save ab 4' % MAILBOX, b'call 12 w0=$ab expect 0',
                  b'call 9 w0=%d w2=1 w4=%d l8=0 s22=Mine expect 1030' % (MAILBOX, FOLDERS + 1),
                  b'call 66 w0=%d w2=1 expect 0' % MAILBOX, b'collect %d %s' % (MAILBOX, path('list.bin').encode()),
                  b'call 7 w0=%d w2=%d expect 0 save r 4' % (MAILBOX, FOLDERS), b'collect $r ' + path('note.bin').encode(),
                  b'call 12 w0=$r expect 0',
                  b'call 30 s10=%s expect 0 save d 2' % field('Ashd\u00f6wn'), b'collect $d ' + path('dir.bin').encode(),
                  b'logout expect 0']
        with open(path('folders.tw'), 'wb') as f:
            f.write(b'\n'.join(lines) + b'\n')
        # The bound is on the time without progress: the run as a whole may take longer.
        r = subprocess.run([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.1', str(s.port), path('folders.tw')],
                           capture_output=True, timeout=20 * LIMIT)
        out = r.stdout.decode('mac_roman')
        assert r.returncode == 0, out[-3000:] + '\nserver:\n' + s.text()[-3000:]
        assert out.count('reply 13 rc 0') == FOLDERS + 2, out[-3000:]

        # The listing: every folder and the message, names as the wire carries them.
        listed = {}
        for t, i, _, b in replies(path('list.bin')):
            if t == 1:
                listed[i] = b[16:16 + b[15]].decode('mac_roman')
        assert [listed[i] for i in range(FOLDERS)] == names, sorted(listed.items())[:5]
        # A saved message is listed by its subject (its first 29 characters).
        assert listed[FOLDERS] == SUBJECT[:29], listed[FOLDERS]
        assert listed[FOLDERS + 1] == 'Address Book', listed[FOLDERS + 1]
        # The message: the subject part carries what its item does not show.
        tail = [b for t, _, _, b in replies(path('note.bin')) if t == 9]
        assert len(tail) == 1 and tail[0][1:1 + tail[0][0]].decode('mac_roman') == SUBJECT[29:], tail
        # The directory's entry for her.
        entries = [b[4:4 + b[3]].decode('mac_roman') for t, _, _, b in replies(path('dir.bin')) if t == 10]
        assert entries == [AUTHOR], entries
    finally:
        stop(s)

    # As stored: host text, and the folders' letter names in odometer order.
    box = glob.glob(os.path.join(home, 'PPO', 'U', '*', 'anne', 'MailBox'))
    assert len(box) == 1, box
    stored = container_check.container(os.path.join(box[0], 'ENInfo'))['items']
    assert [i['name'] for i in stored[:FOLDERS]] == names, [i['name'] for i in stored[:3]]
    assert stored[FOLDERS]['type'] == 4, stored[FOLDERS]
    made = sorted((e for e in os.listdir(box[0]) if os.path.isdir(os.path.join(box[0], e))), key=lambda n: (len(n), n))
    assert made == letters(FOLDERS + 1), (made[:30], made[-5:])  # the folders and the address book
    shutil.rmtree(home, ignore_errors=True)
    print('folders end to end: ok')


if __name__ == '__main__':
    main()
