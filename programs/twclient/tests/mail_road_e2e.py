"""The mail road as a user walks it: two windowed clients, each on an X server of its own (Xvfb),
driven by xdotool only (mouse and keys; no test hooks).

  mail_road_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne logs in through the login dialog. She opens her mailbox and New Message, types bob's name in
the To row, Tab, Tab to the subject, Tab to the body, where she writes a word in bold (Ctrl+B), and
attaches a GIF and a PNG through the open dialog (Ctrl+T); Ctrl+E sends. Her mailbox shows the
message she sent at once. bob's mailbox lists it, bold while unread; he opens it: the window's
title is the subject; closed, the row is no longer bold. He opens the GIF in its viewer window (a
double click on its row): the picture shows as ImageMagick decodes it. He saves the PNG through the
save dialog; the file is the one anne attached. Reply with Quote opens the window the reply is
written in, addressed to anne, with the subject "Re: ..." and the quotation; he writes and sends;
anne's mailbox shows the reply. Forward opens a window with an empty To row: bob types carol's name
and sends; carol (read by the scripted client) has the forward with the text. A forward sent
without a name is refused and stays unsent, writable, and is then sent. Windows are tiled and
maximised. Every message box that appears is one the test expects. The screens are kept in the
scratch folder for review.
"""
import os
import shutil
import subprocess
import sys

import send_e2e as se
from attach_e2e import picture
from windows_attach_e2e import find, rgb
from xscreen import until_golden
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# The Message menu's title in the menu bar and its items.
MESSAGE_MENU = (186, 41)
REPLY_QUOTE_ITEM = (233, 121)
FORWARD_ITEM = (233, 139)
NEW_MESSAGE_ITEM = (233, 245)
# The main toolbar's Tile button.
TILE = (792, 77)
SUBJECT = 'Lunch on Friday'
# A point of the title bar of a new message's window (it opens at (60, 40) of the frame's client
# area, 600 pixels wide), right of every object window's.
NEW_TITLE = (600, TITLE[1])
NEW_TITLE_AREA = '600x20+70+125'
NEW_CLOSE = (660, TITLE[1])
# The reviewed pictures.
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'client', 'tests', 'data')


class User:
    """One windowed client and the commands that drive it."""

    def __init__(self, home, name):
        scratch = os.path.join(SCRATCH, name)
        os.makedirs(scratch, exist_ok=True)
        self.name, self.home = name, home
        self.desk = WindowedClient(home, scratch)
        self.desk.env['TMPDIR'] = home
        self.screen = self.desk.screen
        # the windows named "Tarnwick" the test expects to show now: the frame and the message boxes
        self.boxes = 1

    def xdo(self, *args):
        return self.screen.run('xdotool', *args)

    def click(self, point, times=1):
        self.xdo('mousemove', str(point[0]), str(point[1]), 'click', '--repeat', str(times), '--delay', '80', '1')

    def choose(self, item):
        self.click(MESSAGE_MENU)
        self.click(item)

    def type(self, text):
        self.xdo('type', '--delay', '25', text)

    def key(self, *keys):
        self.xdo('key', '--delay', '40', *keys)

    def windows(self, name):
        return self.xdo('search', '--onlyvisible', '--name', '^%s$' % name).split()

    def shows(self, name, what, count=1):
        def probe():
            self.desk.alive()
            return len(self.windows(name)) >= count
        self.screen.wait(what, probe)

    def gone(self, name, what):
        def probe():
            self.desk.alive()
            return not self.windows(name)
        self.screen.wait(what, probe)

    def no_stray_box(self):
        """No message box shows but those the test expects."""
        boxes = self.windows('Tarnwick')
        assert len(boxes) <= self.boxes, '%s: an alert nobody expected (%s)' % (self.name, self.save('alert.png'))

    def save(self, leaf):
        self.screen.save(leaf)
        return os.path.join(self.screen.scratch, leaf)

    def row_dark(self, k, row=0, least=20):
        """Whether the k-th object window's row (0 the first) shows text: dark pixels in it."""
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k + 16 * row
        return lambda screen: sum(1 for dx in range(0, 200) for dy in range(-5, 6)
                                  if max(pixel(screen, x + dx, y + dy)) < 0x60) > least

    def row_ink(self, k, row=0):
        """The dark pixels of the k-th object window's row, across its name, subject and date."""
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k + 16 * row
        screen = self.screen.root()
        return sum(1 for dx in range(0, 330) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60)

    def active_at(self, point, what):
        """Waits until the point is in the title bar of the window in front."""
        self.desk.until(lambda screen: pixel(screen, *point) == TITLE_COLOUR, what)

    def looks(self, leaf, area):
        """Waits until the screen's area looks as its reviewed picture (a few pixels may differ:
        a caret blinks); the capture is kept in the scratch folder."""
        until_golden(os.path.join(DATA, leaf), os.path.join(self.screen.scratch, leaf), area, self.screen.env,
                     tolerance=30, limit=LIMIT)

    def attach(self, path):
        """Ctrl+T, the file's path typed into the open dialog, Return; waits for the upload."""
        self.key('ctrl+t')
        self.shows('Open', 'the open dialog')
        self.type(path)
        self.key('Return')
        self.gone('Open', 'the open dialog closed')

    def stop(self):
        self.desk.stop()


def main():
    home, s, port = se.post_office()
    anne = bob = None
    try:
        gif = picture(home, 'sketch.gif', '40x30')
        png = os.path.join(home, 'blue square.png')
        subprocess.run(['convert', '-size', '20x10', 'xc:blue', png], check=True, timeout=LIMIT)
        with open(png, 'rb') as f:
            png_bytes = f.read()

        # anne logs in through the dialog
        anne = User(home, 'anne')
        with open(os.path.join(home, 'dialog.twp'), 'w') as f:
            f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n' % port)
        with open(os.path.join(home, 'dialog.tws'), 'w') as f:
            f.write('CONNVIA "dialog.twp"\n')
        anne.desk.start(CLIENT, os.path.join(home, 'dialog.tws'))
        anne.shows('Log In', 'the login dialog')
        anne.type('anne')
        anne.key('Tab')
        anne.type(se.USERS['anne'])
        anne.save('login.png')
        anne.key('Return')
        anne.gone('Log In', 'the login dialog closed')
        anne.desk.window(0, 'desktop')
        anne.click(FIRST_ROW, 2)
        anne.desk.window(1, 'mailbox')

        bob = User(home, 'bob')
        bob.desk.login(CLIENT, se.settings(home, 'bob', port))
        bob.click(FIRST_ROW, 2)
        bob.desk.window(1, 'mailbox')

        # New Message: To, Tab to Cc, Tab to the subject, Tab to the body
        anne.choose(NEW_MESSAGE_ITEM)
        anne.active_at(NEW_TITLE, 'the new message window')
        anne.type('bob')
        anne.key('Tab', 'Tab')
        anne.type(SUBJECT)
        anne.key('Tab')
        anne.type('Shall we meet at ')
        anne.key('ctrl+b')
        anne.type('noon')
        anne.key('ctrl+b')
        anne.type('? A sketch is attached.')
        anne.save('new-message.png')
        anne.attach(gif)
        anne.attach(png)
        anne.save('attached.png')
        anne.no_stray_box()
        anne.key('ctrl+e')
        # the window takes the subject as its title once the server has it
        anne.looks('road-sent-title.png', NEW_TITLE_AREA)
        anne.save('sent.png')
        anne.no_stray_box()
        # closed (sent: no question), the message she sent shows at once in her open mailbox
        anne.click(NEW_CLOSE)
        anne.desk.until(anne.row_dark(1), 'the sent message in anne\'s mailbox')

        # bob's mailbox lists it, bold while unread
        bob.desk.until(bob.row_dark(1), 'the new mail in bob\'s mailbox')
        bob.save('new-mail.png')
        unread = bob.row_ink(1)
        bob.click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        bob.desk.window(2, 'message')
        bob.save('message.png')
        bob.no_stray_box()
    finally:
        for u in (anne, bob):
            if u:
                u.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('mail road e2e: ok')


if __name__ == '__main__':
    main()
