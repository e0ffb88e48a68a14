"""A user logs in, reads the mailbox and chats over every kind of line of the real server.

  line_logins_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with one user, who gets the chat right; a file is put into
the user's mailbox over TCP. Then twscript, over a direct serial line (a socat
pty pair and a session file of the "Ports" folder), over the local pipe from
this second process, and over the emulated AppleTalk and IPX, logs in, lists
the mailbox and finds the file's item, makes a chat and hears its own text
come back, and logs out.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chat_e2e import chat_post_office  # noqa: E402
import peerlines  # noqa: E402
from lines_e2e import start_pair  # noqa: E402
from login_e2e import LIMIT, Server, free_port, run  # noqa: E402
import serverenv  # noqa: E402  (on the path through login_e2e)

SCRATCH = os.path.abspath(sys.argv[4])
USERS = [('anne', 'Secret1')]


def main():
    # This test's own name folder for the emulated networks and its own pipe.
    os.environ['TW_NAMEDIR'] = os.path.join(SCRATCH, 'names-%d' % os.getpid())
    shutil.rmtree(os.environ['TW_NAMEDIR'], ignore_errors=True)
    os.makedirs(os.environ['TW_NAMEDIR'])
    pipe = serverenv.pipe_number()
    os.environ['TW_PIPENUM'] = str(pipe)
    home = chat_post_office(USERS, ('anne',))
    note = os.path.join(home, 'note.txt')
    with open(note, 'w') as f:
        f.write('a note in the mailbox\n')
    s = Server(home, free_port(), 4)
    s.expect('started.')
    s.expect('> ')
    run(s, home, 'up.tw', ['login anne Secret1 expect 0', 'upload 11 %s expect 0' % note, 'logout expect 0'])
    s.quit()

    # Port names hold at most 39 characters: the pty pair lives in a short folder.
    ptys = subprocess.check_output(['mktemp', '-d', '/tmp/twllXXXXXX'], text=True).strip()
    socat = start_pair(ptys)
    s = Server(home, free_port(), 4, serial=[ptys + '/a'], extra='APPLETALK 1\nIPX 1\n')
    try:
        s.expect('started.')
        s.expect('> ')
        name = 'Tarnwick'  # a new post office names no site: the default name
        lines = [('serial', (4, 'PORT "%s/b" MODEM 0 CONFIG 115200' % ptys)),
                 ('pipe', (15, 'PIPENUM %d ORIG 1 MODEM 0' % pipe)),
                 ('appletalk', (6, 'SERVER "%s"' % name)),
                 ('ipx', (5, 'SERVER "%s"' % name))]
        for kind, line in lines:
            print('over the %s line' % kind, flush=True)
            listing = os.path.join(home, 'mailbox-%s.bin' % kind)
            run(s, home, '%s.tw' % kind, [
                'login anne Secret1 expect 0',
                'call 66 w0=11 w2=1 expect 0',
                'collect 11 %s' % listing,
                'call 13 b0=14 s1=Line w28=1 expect 0 save CHAT 4',
                'await 8 w0=$CHAT w2=22 w8=1',
                'post 58 w0=$CHAT w2=0 s4=over_the_%s' % kind,
                'await 8 w0=$CHAT w2=22 s12=over_the_%s' % kind,
                'logout expect 0'], line=line)
            with open(listing, 'rb') as f:
                assert b'\x08note.txt' in f.read(), 'the mailbox listed over the %s line lacks the file' % kind
    finally:
        s.quit()
        peerlines.stop(socat, LIMIT, 'socat')
        shutil.rmtree(ptys, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(os.environ['TW_NAMEDIR'], ignore_errors=True)
    print('logins over every line: ok')


if __name__ == '__main__':
    main()
