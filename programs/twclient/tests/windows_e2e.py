"""The windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with one user whose mailbox holds a message with a bold, italic and
red body (written by the scripted client). The windowed client, started with a settings
file, logs in and shows the desktop in a window inside its frame; a double click on its
mailbox row opens the mailbox window, a double click on the message's row opens the message
window. The screen is captured with ImageMagick's import: the desktop and the mailbox show
their rows, the message shows its red word in red. Print writes the message to a PDF; Save As
Text from the File menu writes its text to the file typed in the save dialog.
"""
import os
import shutil
import subprocess
import sys

from clientlib import LIMIT, post_office, settings as settings_file  # noqa: E402
import xscreen  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
# The first object window's title bar and first row on the screen: the frame fills the screen
# and places object windows at (40, 40) of its client area, each next one 30 pixels on; the
# client area starts below the menu bar and the main toolbar (54 pixels high). The item list's
# first row lies below its row of column heads, in the name column.
TOOLBAR = 54
TITLE = (70, 80 + TOOLBAR)
TITLE_COLOUR = (0, 0, 128)
FIRST_ROW = (100, 126 + TOOLBAR)
# The status bar's text (left, top, right, bottom on the screen).
STATUS_TEXT = (12, 740, 320, 756)
# The main toolbar's Print button (its fifth, 244 to 304 across, under the menu bar).
PRINT = (274, 55)


def pixel(rgb, x, y):
    i = (y * 1024 + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def dark_pixels(screen, box):
    """How many pixels of the box (x0, y0, x1, y1, the ends left out) are dark: text, lines, an
    inverted row."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if max(pixel(screen, x, y)) < 0x60)


def frame_edge(screen, y, x1):
    """The right edge of a form field's frame on line y, looking left from x1: the last of the two
    white lines of its border; -1 when there is none."""
    for x in range(x1, 1, -1):
        if pixel(screen, x, y) == (255, 255, 255) and pixel(screen, x - 1, y) == (255, 255, 255):
            return x
    return -1


def first_row_dark(k):
    """A test of the screen: the k-th object window's first row shows its text (or is inverted)."""
    x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k
    return lambda screen: dark_pixels(screen, (x, y - 5, x + 200, y + 6)) > 20


def finished(home, name):
    """The end of a script that passed: its post office gone, "<name>: ok" said."""
    shutil.rmtree(home, ignore_errors=True)
    print('%s: ok' % name)


class WindowedClient:
    """The windowed client on an X server of its own (screen: xscreen.Screen, env with TW_HOME
    and DISPLAY), its output in client.log of the home (<name>.log for another name, so that two
    clients share a home); the object windows it opens are waited for on the screen. stop() ends
    the client and the X server."""

    def __init__(self, home, scratch, size='1024x768', name='client'):
        self.home, self.client, self.log = home, None, os.path.join(home, name + '.log')
        self.screen = xscreen.Screen(scratch, dict(os.environ, TW_HOME=home), LIMIT, size)
        self.env = self.screen.env

    def start(self, program, *args):
        """Starts the client with these arguments (a settings file first)."""
        log = open(self.log, 'w')
        self.client = subprocess.Popen([program, *args], cwd=self.home, env=self.env, stdout=log,
                                       stderr=subprocess.STDOUT)
        log.close()

    def login(self, program, settings):
        """Starts the client with a settings file that logs in; the screen once the desktop shows."""
        self.start(program, settings)
        return self.window(0, 'desktop')

    def alive(self):
        """Fails loudly, with the end of its log, when the client has ended."""
        if self.client.poll() is not None:
            with open(self.log) as f:
                raise AssertionError('the client ended (%d):\n%s' % (self.client.returncode, f.read()[-3000:]))

    def until(self, test, what):
        """The screen once test(screen) holds. Fails loudly when the client ends or the cap
        passes, the screen kept in root.png."""
        def shown():
            self.alive()
            screen = self.screen.root()
            return screen if test(screen) else None
        return self.screen.wait(what, shown)

    def window(self, k, what):
        """The screen once the k-th object window's title bar shows (the windows are staggered by
        30 pixels inside the frame's client area); fails as until does."""
        x, y = TITLE[0] + 30 * k, TITLE[1] + 30 * k
        return self.until(lambda screen: pixel(screen, x, y) == TITLE_COLOUR, 'the %s window' % what)

    def xdo(self, *args):
        """Runs xdotool with these arguments on this X server; its output."""
        return self.screen.run('xdotool', *args)

    def click(self, point, times=1):
        """Moves the pointer to the point (x, y) and clicks the first button that many times."""
        self.xdo('mousemove', str(point[0]), str(point[1]), 'click', '--repeat', str(times), '--delay', '80', '1')

    def windows(self, name):
        """The visible X windows whose name matches the pattern."""
        return self.xdo('search', '--onlyvisible', '--name', name).split()

    def found(self, name):
        """A probe for screen.wait: the first visible X window whose name matches, None while
        there is none; fails loudly when the client has ended."""
        def probe():
            self.alive()
            out = self.windows(name)
            return out[0] if out else None
        return probe

    def stop(self, *servers):
        """Ends the client, the X server and then each of the servers (anything with quit())."""
        try:
            if self.client:
                # the windowed client ends by its menu only: stopped outright, its link just drops
                self.client.kill()
                self.client.wait()
            self.screen.stop()
        finally:
            for s in servers:
                s.quit()


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    desk = None

    def double_click_first_row(k):
        desk.click((FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k), 2)

    def inside(screen, k, width=440, height=290):
        """The k-th window's pixels, from its title bar down."""
        x0, y0 = TITLE[0] - 20 + 30 * k, TITLE[1] - 10 + 30 * k
        rows = [screen[((y0 + y) * 1024 + x0) * 3:((y0 + y) * 1024 + x0 + width) * 3] for y in range(height)]
        return b''.join(rows)

    def count(rgb, pick):
        return sum(1 for i in range(0, len(rgb) - 2, 3) if pick(rgb[i], rgb[i + 1], rgb[i + 2]))

    try:
        desk = WindowedClient(home, SCRATCH)
        env = desk.env
        env['HOME'] = home  # where the print dialog offers to write its PDF
        settings = settings_file(home, 'w', port)
        script = os.path.join(home, 'make.txt')
        with open(script, 'w') as f:
            f.write('desktop\nopen-item MailBox\nwait\ncreate Styled note\nbody plain *bold* /italic/ #red# end\n')
        r = subprocess.run([CLIENT, '--headless', settings, '--script', script], capture_output=True, text=True,
                           timeout=LIMIT * 3, cwd=home, env=env)
        assert r.returncode == 0 and 'body written' in r.stdout, r.stdout + r.stderr
        # the server answers logins again once that session has ended
        r = subprocess.run([CLIENT, '--headless', settings], capture_output=True, text=True, timeout=LIMIT * 3,
                           cwd=home, env=env)
        assert r.returncode == 0 and 'logged off' in r.stdout, r.stdout + r.stderr

        dark = lambda r, g, b: r < 0x60 and g < 0x60 and b < 0x60  # noqa: E731
        red = lambda r, g, b: r > 0xC0 and g < 0x50 and b < 0x50  # noqa: E731

        def shows(k, what, pick, least):
            # a window's contents come from the server after its frame: they are waited for
            desk.until(lambda screen: count(inside(screen, k), pick) > least, what)

        desk.login(CLIENT, settings)
        shows(0, 'the rows of the desktop', dark, 50)
        # the status bar (the frame's bottom line) says who is logged in once the server told it
        desk.until(lambda screen: sum(1 for y in range(STATUS_TEXT[1], STATUS_TEXT[3]) for x in range(
            STATUS_TEXT[0], STATUS_TEXT[2]) if dark(*pixel(screen, x, y))) > 100, 'who is logged in, in the status bar')
        # the screens stay in the scratch folder for review
        desk.screen.save('desktop.png')
        double_click_first_row(0)
        desk.window(1, 'mailbox')
        shows(1, 'the rows of the mailbox', dark, 50)
        double_click_first_row(1)
        desk.window(2, 'message')
        shows(2, 'the red word of the message', red, 15)
        desk.screen.save('message.png')

        # Print (the main toolbar's button) prints the message window into the file the print
        # dialog offers; the PDF's text holds the envelope and the body.
        pdf = os.path.join(home, 'print.pdf')
        desk.click(PRINT)
        box = desk.screen.wait('the print dialog', desk.found('^Print$'))
        desk.xdo('windowfocus', '--sync', box, 'key', 'Return')

        def printed():
            desk.alive()
            if not os.path.exists(pdf):
                return None
            r = subprocess.run(['pdftotext', '-layout', pdf, '-'], capture_output=True, text=True, timeout=LIMIT)
            return r.stdout if r.returncode == 0 and 'end' in r.stdout else None

        text = desk.screen.wait('the printed PDF', printed)
        words = ' '.join(text.split())
        assert 'plain bold italic red end' in words, text
        # the banner names who is logged in, as the server told the client after the login
        assert 'Printed by: erin (E. Evans)' in words and 'Page 1 of 1' in words, text

        # File > Save As Text (Alt+F, then T) writes the message window's text into the file
        # typed in the save dialog.
        saved = os.path.join(home, 'message.txt')
        desk.xdo('key', 'alt+f')
        desk.xdo('key', 't')
        box = desk.screen.wait('the save dialog of Save As Text', desk.found("^Save the window's text as$"))
        desk.screen.save('save-as-text.png')
        desk.xdo('windowfocus', '--sync', box, 'type', '--delay', '20', saved)
        desk.xdo('key', 'Return')

        def written():
            desk.alive()
            if not os.path.exists(saved):
                return None
            with open(saved, 'rb') as f:
                data = f.read().decode('cp1252')
            return data if 'end' in data else None

        data = desk.screen.wait('the saved text', written)
        assert 'plain bold italic red end' in ' '.join(data.split()), data
    finally:
        if desk:
            desk.stop(s)
        else:
            s.quit()
    finished(home, 'windows e2e')


if __name__ == '__main__':
    main()
