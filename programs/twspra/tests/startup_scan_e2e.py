"""The server reads the administrator's work folders at start-up.

  startup_scan_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office. The administrator makes the folders "PrivGroups" and "Gateways" on the
desktop, a privilege group's form ("Ghosts", never applied) in the first, two messages in the
second, and a folder "Elsewhere" with a message that the scan leaves alone. The server stops;
one message of "Gateways" is cut to a few bytes, as an unclean stop can leave a file. At the
next start the console says "Load: ", reads both work folders, reports the cut file
("Loading Admin configuration files") and the form whose group does not exist, counts what
it read, and the server starts and takes logins as before. Every step waits for the console's
answer or the script's end, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import Server, field, free_port, made_post_office, run  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
FOLDER, MESSAGE, FORM_DOC = 2, 4, 17
CUT = b'cut-by-the-unclean-stop'
KEPT = b'kept-whole-through-it'


def stored_with(home, marker):
    """The stored file of the post office that holds marker."""
    found = []
    for top, _, leaves in os.walk(os.path.join(home, 'PPO')):
        for leaf in leaves:
            path = os.path.join(top, leaf)
            with open(path, 'rb') as f:
                if marker in f.read():
                    found.append(path)
    assert len(found) == 1, found
    return found[0]


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    admin = field(made, 'Administrator password:', 'password:')
    for name, data in (('cut.bin', CUT), ('kept.bin', KEPT)):
        with open(os.path.join(home, name), 'wb') as f:
            f.write(data)
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')

        def message(folder, name, body):
            data = os.path.join(home, body)
            size = os.path.getsize(data)
            return ['call 13 b0=%d s1=%s w26=$%s expect 0 save m 4' % (MESSAGE, name, folder),
                    'call 9 w0=$m w2=6 l6=0 w10=%d f12=%s:0:%d expect 0' % (size, data, size),
                    'call 12 w0=$m expect 0']

        lines = ['login ADMIN %s expect 0' % admin]
        for name in ('PrivGroups', 'Gateways', 'Elsewhere'):
            lines.append('call 13 b0=%d s1=%s w26=$desktop expect 0 save %s 4' % (FOLDER, name, name))
        lines += ['call 13 b0=%d s1=Ghosts w26=$PrivGroups w30=88 expect 0 save g 4' % FORM_DOC,
                  'call 12 w0=$g']  # an empty form applies no group: the close may refuse it
        lines += message('Gateways', 'Partner_notes', 'cut.bin') + message('Gateways', 'Schedule', 'kept.bin')
        lines += message('Elsewhere', 'Other_notes', 'kept.bin')
        lines += ['call 12 w0=$%s expect 0' % name for name in ('PrivGroups', 'Gateways', 'Elsewhere')]
        lines += ['logout expect 0', 'closed']
        run(s, home, 'make.tw', lines)
        s.quit()

        # The first message's file is cut short behind the server's back.
        cut = stored_with(home, CUT)
        with open(cut, 'r+b') as f:
            f.truncate(8)

        s = Server(home, free_port(), 4)
        text = s.expect('started.')
        assert 'Load: ' in text, text
        for name in ('PrivGroups', 'Gateways'):
            assert 'Reading files in %s folder' % name in text, text
        assert 'Reading files in Elsewhere folder' not in text, text
        assert re.search(r"Loading Admin configuration files: 'Partner notes'", text), text
        assert "Privilege group form 'Ghosts' names no privilege group" in text, text
        assert '3 files in 2 folders, 1 not readable, 1 forms of missing groups' in text, text
        s.expect('> ')
        run(s, home, 'again.tw', ['login ADMIN %s expect 0' % admin, 'logout expect 0', 'closed'])
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('start-up scan of the work folders: ok')


if __name__ == '__main__':
    main()
