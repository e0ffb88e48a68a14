"""Logging off and on in the windowed client, and the server going away, on an X server of its
own (Xvfb), driven by xdotool keys and clicks only.

  windows_session_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob logs in: the status bar says who is logged in, and says it still after his mailbox, Who Is
Online and Directory opened and the Print button's help was shown. File > Log Off ends the
session: a box gives the connect times on two lines, and every window of the session closes.
File > Log In... shows the Log In dialog with bob filled in; a wrong password is refused, after
which the password is selected (Shift+Tab selects the user id, a click leaves it, Ctrl+A selects it
again, Tab the password), so that the right one typed replaces it and bob is logged in. The
console's QUIT ends the session: the box says that the server closed the connection, above the
times. A server started again on the port takes bob's next login; killed, its line drops, and the
box says that the server closed the connection, on one line. The screens stay in the scratch
folder for review.
"""
import os
import signal
import sys

import send_e2e as se
from login_e2e import Server
from windows_e2e import FIRST_ROW, STATUS_TEXT, TITLE, WindowedClient, dark_pixels, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
SERVER_MENU = (262, 41)
WHO_IS_ONLINE_ITEM = (300, 60)
DIRECTORY_ITEM = (290, 78)
PRINT_BUTTON = (274, 75)
DESK_POINT = (900, 600)
# The Log In dialog's fields, from the dialog window's origin (left, top, right, bottom inside
# their frames), and the two rows at the top of each, which a selection blackens and no letter
# reaches.
USER_FIELD = (104, 38, 288, 51)
PASSWORD_FIELD = (104, 67, 288, 80)
USER_TOP = (104, 37, 288, 39)
PASSWORD_TOP = (104, 66, 288, 68)


def title(k):
    """A point of the k-th object window's title bar (each next one 30 pixels on)."""
    return TITLE[0] + 30 * k, TITLE[1] + 30 * k


def black(screen, box):
    """How many pixels of the box are black (the top of a field: its selection, or a caret's two)."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(screen, x, y) == (0, 0, 0))


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    xdo = bob.xdo
    server = s

    def status(screen):
        x0, y0, x1, y1 = STATUS_TEXT
        return b''.join(screen[(y * 1024 + x0) * 3:(y * 1024 + x1) * 3] for y in range(y0, y1))

    def visible():
        return len(xdo('search', '--onlyvisible', '--name', '.*').split())

    def box(what):
        """Waits for the end-of-session box over the frame (both are named "Tarnwick"); its
        (width, height), the screen kept as what.png, the box answered with Return."""
        def shown():
            bob.alive()
            found = xdo('search', '--onlyvisible', '--name', '^Tarnwick$').split()
            return found if len(found) >= 2 else None
        boxes = bob.screen.wait('the box of ' + what, shown)
        sizes = []
        for w in boxes:
            geometry = dict(line.split('=') for line in xdo('getwindowgeometry', '--shell', w).split())
            sizes.append((int(geometry['WIDTH']), int(geometry['HEIGHT'])))
        bob.screen.save(what + '.png')
        xdo('key', 'Return')
        bob.screen.wait('the box of %s answered' % what,
                        lambda: len(xdo('search', '--onlyvisible', '--name', '^Tarnwick$').split()) == 1)
        return min(sizes)

    def closed(places):
        """Waits until the object windows at those places (0 the first) are gone from the desk."""
        bob.until(lambda screen: all(pixel(screen, *title(k)) == desk for k in places),
                  'the session\'s windows closed')

    def dialog():
        """Waits for the Log In dialog; its window and origin on the screen."""
        wid = bob.screen.wait('the Log In dialog', bob.found('^Log In$'))
        geometry = dict(line.split('=') for line in xdo('getwindowgeometry', '--shell', wid).split())
        return wid, int(geometry['X']), int(geometry['Y'])

    def field(origin, box):
        return origin[0] + box[0], origin[1] + box[1], origin[0] + box[2], origin[1] + box[3]

    try:
        screen = bob.login(CLIENT, se.settings(home, 'bob', port))
        desk = pixel(screen, *DESK_POINT)
        identity = status(bob.until(lambda sc: dark_pixels(sc, STATUS_TEXT) > 20, 'who is logged in'))

        # The status bar keeps saying who is logged in
        bob.click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        bob.click(SERVER_MENU)
        bob.click(WHO_IS_ONLINE_ITEM)
        bob.window(2, 'Who Is Online')
        bob.click(SERVER_MENU)
        bob.click(DIRECTORY_ITEM)
        bob.window(3, 'directory')
        xdo('mousemove', *map(str, PRINT_BUTTON))
        bob.until(lambda sc: status(sc) != identity and dark_pixels(sc, STATUS_TEXT) > 20, 'the Print button\'s help')
        xdo('mousemove', *map(str, DESK_POINT))
        bob.until(lambda sc: status(sc) == identity, 'who is logged in, again')
        bob.screen.save('windows-open.png')

        # Log Off: the times on two lines, the windows closed
        xdo('key', 'alt+f', 'o')
        logged_off = box('log-off')
        closed(range(4))

        # Log In asks again, bob filled in; a wrong password is selected for the right one
        xdo('key', 'alt+f', 'l')
        wid, x, y = dialog()
        user, password = field((x, y), USER_FIELD), field((x, y), PASSWORD_FIELD)
        user_top, password_top = field((x, y), USER_TOP), field((x, y), PASSWORD_TOP)
        bob.until(lambda sc: dark_pixels(sc, user) > 30 and dark_pixels(sc, password) < 20, 'bob filled in')
        bob.screen.save('log-in-again.png')
        alone = visible()
        xdo('type', '--delay', '30', 'wrong')
        xdo('key', 'Return')
        s.expect('Login by user bob')
        refused = s.expect('\n')
        assert 'Error 1035 - The password is wrong' in refused, refused
        bob.screen.wait('the refusal', lambda: visible() == alone + 1)
        xdo('key', 'Return')
        bob.screen.wait('the refusal answered', lambda: visible() == alone)
        bob.until(lambda sc: black(sc, password_top) > 40, 'the password selected')
        bob.screen.save('password-selected.png')
        xdo('key', 'shift+Tab')
        bob.until(lambda sc: black(sc, user_top) > 40 and black(sc, password_top) < 5, 'the user id selected')
        bob.click((user[2] - 8, user[1] + 5))
        bob.until(lambda sc: black(sc, user_top) < 5, 'the user id not selected')
        xdo('key', 'ctrl+a')
        bob.until(lambda sc: black(sc, user_top) > 40, 'the user id selected by Ctrl+A')
        xdo('key', 'Tab')
        bob.until(lambda sc: black(sc, password_top) > 40 and black(sc, user_top) < 5, 'the password selected again')
        xdo('type', '--delay', '30', se.USERS['bob'])
        xdo('key', 'Return')
        bob.screen.wait('the Log In dialog closed', lambda: not bob.windows('^Log In$'))
        # the next window's place follows the last one's
        bob.window(4, 'desktop')

        # The console's QUIT: the server closed the connection, and the times
        s.quit()
        server = None
        quit_box = box('server-quit')
        closed([4])
        assert quit_box[1] > logged_off[1], (quit_box, logged_off)

        # A dropped line: the server closed the connection, one line
        server = Server(home, port, 6)
        server.expect('started.')
        server.expect('> ')
        xdo('key', 'alt+f', 'l')
        dialog()
        xdo('type', '--delay', '30', se.USERS['bob'])
        xdo('key', 'Return')
        bob.window(5, 'desktop')
        os.kill(server.pid, signal.SIGKILL)
        os.waitpid(server.pid, 0)
        os.close(server.fd)
        server = None
        dropped = box('line-dropped')
        closed([5])
        assert dropped[1] < logged_off[1], (dropped, logged_off)
    finally:
        bob.stop(*([server] if server else []))
    finished(home, 'windows session e2e')


if __name__ == '__main__':
    main()
