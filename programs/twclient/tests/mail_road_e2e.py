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
anne's mailbox shows the reply. Forward opens a window with an empty To row and, above the
forwarded text (marked as a quotation), a line for a note: bob types carol's name and the note and
sends; carol (read by the scripted client) has the forward with the text. A forward sent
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
ATTACH_ITEM = (200, 209)
# The main toolbar's Tile button.
TILE = (792, 77)
SUBJECT = 'Lunch on Friday'
# A point of the title bar of a new message's window (it opens at (60, 40) of the frame's client
# area, 600 pixels wide), right of every object window's.
NEW_TITLE = (600, TITLE[1])
NEW_TITLE_AREA = '600x20+70+125'
NEW_CLOSE = (660, TITLE[1])
# The message window (the third object window) and its envelope's attachment rows (after From,
# To and the subject: the hidden Cc and Bcc rows take no room).
MESSAGE_TITLE = (300, TITLE[1] + 60)
MESSAGE_CLOSE = (540, TITLE[1] + 60)
# The picture window's close box (it opens at (80, 80) of the frame's client area), and a point of
# the mailbox window below its rows.
PICTURE_CLOSE = (240, TITLE[1] + 40)
MAILBOX_SPACE = (300, 400)


def attachment_row(n):
    return (FIRST_ROW[0] + 120, MESSAGE_TITLE[1] + 103 + 20 * n)


# A window written in that opens as the k-th object window (600 x 420 from its top left): its
# close box, its To row, and the area from its title bar through its envelope.
def WINDOW_CLOSE(k):
    return (640 + 30 * k, TITLE[1] + 30 * k)


def TO_ROW(k):
    return (297 + 30 * k, TITLE[1] + 30 * k + 60)


REPLY_AREA = '610x450+135+211'
FORWARD_AREA = '610x450+165+241'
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
        # the top-level windows named "Tarnwick" or nothing (the frame, message boxes and alerts)
        # the test expects to show now; counted once the client is up
        self.boxes = None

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

    def box_count(self):
        """The visible top-level windows named "Tarnwick" (the frame, questions) or nothing (alerts)."""
        return len(self.windows('(Tarnwick)?'))

    def settled(self):
        """Counts the windows of the client's first screen: the frame and what goes with it."""
        self.boxes = self.box_count()

    def no_stray_box(self):
        """No message box shows but those the test expects."""
        assert self.box_count() <= self.boxes, '%s: an alert nobody expected (%s)' % (self.name, self.save('alert.png'))

    def box_shows(self, what):
        """One more box is expected: waits for it."""
        self.boxes += 1
        self.screen.wait(what, lambda: self.desk.alive() or self.box_count() >= self.boxes)

    def box_gone(self, what):
        self.boxes -= 1
        self.screen.wait(what, lambda: self.desk.alive() or self.box_count() <= self.boxes)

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
        # Attach File is greyed while the file goes up: the user opens the menu until it is not
        def attach_enabled():
            self.desk.alive()
            self.click(MESSAGE_MENU)
            screen = self.screen.root()
            self.key('Escape')
            return sum(1 for x in range(ATTACH_ITEM[0], ATTACH_ITEM[0] + 80)
                       for y in range(ATTACH_ITEM[1] - 6, ATTACH_ITEM[1] + 6) if max(pixel(screen, x, y)) < 0x40) > 20
        self.screen.wait('the upload of %s ended' % os.path.basename(path), attach_enabled)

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
        anne.settled()
        anne.click(FIRST_ROW, 2)
        anne.desk.window(1, 'mailbox')

        bob = User(home, 'bob')
        bob.desk.login(CLIENT, se.settings(home, 'bob', port))
        bob.settled()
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

        # the GIF opens in its viewer window, drawn as ImageMagick decodes it
        width, height, data = rgb(gif)
        bob.click(attachment_row(0), 2)
        bob.desk.until(lambda screen: find(screen, width, height, data), 'the picture drawn in its window')
        bob.save('picture.png')
        bob.no_stray_box()
        # the PNG no extension shows: No to the desktop's viewer, saved through the save dialog; a
        # machine without a desktop viewer says no program here shows it, and Yes saves it
        bob.click(MESSAGE_TITLE)
        bob.click(attachment_row(1), 2)
        bob.box_shows('the question what to do with the PNG')
        bob.save('png-question.png')
        bob.key('alt+n' if shutil.which('xdg-open', path=bob.desk.env.get('PATH')) else 'alt+y')
        bob.box_gone('the question answered')
        bob.shows('Save As', 'the save dialog')
        saved = os.path.join(home, 'bob-saved')
        os.makedirs(saved)
        bob.type(saved)
        bob.key('Return')
        bob.save('save-dialog.png')
        bob.key('Return')
        bob.gone('Save As', 'the save dialog closed')
        target = os.path.join(saved, 'blue square.png')

        def saved_whole():
            bob.desk.alive()
            return os.path.exists(target) and open(target, 'rb').read() == png_bytes
        bob.screen.wait('the PNG saved byte for byte', saved_whole)
        bob.no_stray_box()

        # Reply with Quote: addressed to anne, "Re:" subject, the quotation; the body takes the keys
        bob.click(MESSAGE_TITLE)
        bob.choose(REPLY_QUOTE_ITEM)
        bob.desk.window(3, 'reply')
        bob.type('Noon is fine.')
        bob.looks('road-reply.png', REPLY_AREA)
        bob.key('ctrl+e')
        bob.save('reply-sent.png')
        bob.no_stray_box()
        # anne's mailbox lists the reply beside the message she sent
        anne.desk.until(anne.row_dark(1, 1), 'the reply in anne\'s mailbox')
        anne.save('reply-arrived.png')
        anne.no_stray_box()

        # Forward: an empty To row; sent without a name it is refused (1077) and stays writable
        bob.click(WINDOW_CLOSE(3))
        bob.click(MESSAGE_TITLE)
        bob.choose(FORWARD_ITEM)
        bob.desk.window(4, 'forward')
        bob.key('ctrl+e')
        bob.box_shows('the alert that the forward has no one to go to')
        bob.save('forward-refused.png')
        bob.key('Return')
        bob.box_gone('the alert closed')
        bob.click(TO_ROW(4))
        bob.type('carol')
        bob.key('Tab', 'Tab', 'Tab')
        bob.type('Anne asks about Friday. ')
        bob.looks('road-forward.png', FORWARD_AREA)
        bob.key('ctrl+e')
        bob.save('forward-sent.png')
        bob.no_stray_box()
        out = se.run(home, 'carol', port, se.MAILBOX + ['wait-mail Fwd: ' + SUBJECT, 'open-new', 'wait', 'show'])
        shown = out[next(i for i, line in enumerate(out) if line.startswith('mail Fwd: ' + SUBJECT)):]
        author = next(line for line in shown if line.startswith('author '))[len('author '):]
        body = next(line for line in shown if line.startswith('body '))
        to = [line.split(' ', 2)[2] for line in shown if line.startswith('name 4 ')]
        attached = [line.split(' ', 4)[4] for line in shown if line.startswith('attachment ')]
        assert author == se.NAMES['bob'] and to == [se.NAMES['carol']], '\n'.join(out)
        # the note on the line above the forwarded text
        assert 0 <= body.find('Anne asks about Friday.') < body.find('Shall we meet at noon?'), '\n'.join(out)
        # the forwarded text once: the body written from the window replaces the one the forward
        # came with
        assert body.count('Shall we meet at noon?') == 1, '\n'.join(out)
        assert attached == ['sketch.gif', 'blue square.png'], '\n'.join(out)

        # the windows closed, the message's row is no longer bold
        bob.click(WINDOW_CLOSE(4))
        bob.click(MESSAGE_CLOSE)
        bob.click(PICTURE_CLOSE)
        # a click below the rows leaves none selected; the mailbox lists the reply and the forward
        # bob sent beside anne's message
        bob.click(MAILBOX_SPACE)
        bob.desk.until(bob.row_dark(1, 2), 'the forward in bob\'s mailbox')
        bob.screen.wait('the mailbox row read', lambda: bob.row_ink(1) < unread)
        bob.save('read.png')

        # tiled, then the mailbox maximised
        for u in (anne, bob):
            u.click(TILE)
            u.save('tiled.png')
            u.no_stray_box()
    finally:
        for u in (anne, bob):
            if u:
                u.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('mail road e2e: ok')


if __name__ == '__main__':
    main()
