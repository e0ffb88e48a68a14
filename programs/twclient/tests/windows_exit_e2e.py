"""Messages being written when the windowed client ends, on an X server of its own (Xvfb),
driven by xdotool only.

  windows_exit_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob writes a new message to anne (a subject and a body) and chooses File > Exit: the client
asks, as the message window's close does. Cancel keeps the client and the window; Exit again and
No ends the client with the message kept unsent, its subject and body whole. Written again, Log
Off asks too, and Yes sends it: anne reads it. Written a third time, with a bold word and a file
attached, the client is sent SIGTERM (as a desktop session does at logout): it ends without a
question, and the message stays in bob's mailbox unsent with its subject, body, styles and file.
What was kept is read back by the scripted client.
"""
import os
import signal
import sys

import send_e2e as se
from attach_e2e import picture
from windows_draft_e2e import dark
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
# The new message's window opens at (60, 40) of the frame's client area: a point of its title bar.
NEW_TITLE = (600, TITLE[1])
SESSION_ENDED = 'Session Ended.'
# The envelope's Files row, below the subject, in the new message's window.
FILES_ROW = (134, 276)
# The face of bold text in a run.
BOLD = 1


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    bob.env['TMPDIR'] = home
    xdo = bob.xdo

    def questions(present=True):
        """Waits until the question whether to send shows (the frame is named so too), or is gone."""
        def probe():
            bob.alive()
            n = len(xdo('search', '--onlyvisible', '--name', '^Tarnwick$').split())
            return n >= 2 if present else n == 1
        bob.screen.wait('the question whether to send it' if present else 'the question answered', probe)

    def ended():
        """Waits until the client has ended of itself; its exit status."""
        bob.screen.wait('the client to end', lambda: bob.client.poll() is not None)
        return bob.client.returncode

    def write(subject, keys):
        """Logs bob in, opens his mailbox and writes a new message to anne: the subject, then the
        body typed by the (xdotool arguments) steps."""
        bob.login(CLIENT, se.settings(home, 'bob', port))
        bob.click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        bob.click(MESSAGE_MENU)
        bob.click(NEW_MESSAGE_ITEM)
        bob.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        xdo('type', '--delay', '30', 'anne')
        xdo('key', 'Tab', 'Tab')
        xdo('type', '--delay', '30', subject)
        xdo('key', 'Tab')
        for step in keys:
            xdo(*step)

    def kept(subject):
        """bob's message of the subject as the scripted client reads it once bob's windowed
        session has ended: its lines from "mail"."""
        s.expect_all(SESSION_ENDED, 1)
        out = se.run(home, 'bob', port, se.MAILBOX + ['show', 'open-item ' + subject, 'wait', 'show'])
        at = next(i for i, line in enumerate(out) if line.startswith('opened '))
        return out[at:]

    def body(lines):
        return next(line for line in lines if line.startswith('body '))[len('body x '):].rstrip()

    try:
        # File > Exit asks; Cancel stays, No ends with the message kept
        write('Asked at exit', [('type', '--delay', '30', 'Kept when I left.')])
        xdo('key', 'alt+f', 'x')
        questions()
        xdo('key', 'Escape')
        questions(False)
        bob.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the message still written')
        bob.screen.save('exit-cancelled.png')
        xdo('key', 'alt+f', 'x')
        questions()
        xdo('key', 'alt+n')
        assert ended() == 0, 'the client ended with %d' % bob.client.returncode
        lines = kept('Asked at exit')
        assert body(lines) == 'Kept when I left.', '\n'.join(lines)
        assert 'name 4 Anne A. Ashdown' in lines, '\n'.join(lines)

        # Log Off asks; Yes sends it
        write('Sent at log off', [('type', '--delay', '30', 'Sent as I went.')])
        xdo('key', 'alt+f', 'o')
        questions()
        xdo('key', 'alt+y')
        out = se.run(home, 'anne', port, se.MAILBOX + ['wait-mail Sent at log off', 'open-new', 'wait', 'show'])
        assert body(out[next(i for i, line in enumerate(out) if line.startswith('mail Sent at log off')):]) == \
            'Sent as I went.', '\n'.join(out)
        bob.alive()
        bob.client.kill()
        bob.client.wait()
        s.expect_all(SESSION_ENDED, 2)  # bob's, logged off, and anne's

        # SIGTERM: nobody is asked, and all of it is kept
        sketch = picture(home, 'sketch.gif', '40x30')
        write('Kept at the end', [('type', '--delay', '30', 'Plain '), ('key', 'ctrl+b'),
                                  ('type', '--delay', '30', 'bold'), ('key', 'ctrl+b'),
                                  ('type', '--delay', '30', ' end.'), ('key', 'ctrl+t')])
        box = bob.screen.wait('the open dialog', bob.found('^Open$'))
        xdo('windowfocus', '--sync', box, 'type', '--delay', '20', sketch)
        xdo('key', 'Return')
        bob.screen.wait('the open dialog closed', lambda: not bob.windows('^Open$'))
        bob.until(lambda screen: dark(screen, *FILES_ROW), 'the file listed')
        bob.screen.save('exit-signalled.png')
        bob.client.send_signal(signal.SIGTERM)
        assert ended() == 0, 'the client ended with %d' % bob.client.returncode
        lines = kept('Kept at the end')
        assert body(lines) == 'Plain bold end.', '\n'.join(lines)
        runs = [tuple(int(w) for w in line.split()[1:3]) for line in lines if line.startswith('run ')]
        assert (6, BOLD) in runs and (10, 0) in runs, '\n'.join(lines)
        assert any(line.startswith('attachment 0 ') and line.endswith(' sketch.gif') for line in lines), \
            '\n'.join(lines)
        assert 'name 4 Anne A. Ashdown' in lines, '\n'.join(lines)
    finally:
        if bob.client and bob.client.poll() is None:
            bob.client.kill()
            bob.client.wait()
        bob.client = None
        bob.stop(s)
    finished(home, 'windows exit e2e')


if __name__ == '__main__':
    main()
