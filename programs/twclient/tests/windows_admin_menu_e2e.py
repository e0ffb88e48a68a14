"""The administration menu of the windowed client, on an X server of its own (Xvfb).

  windows_admin_menu_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with one user, erin. Logged in as erin, the menu bar ends with View and
Window; logged in as the administrator, "Administration" stands between them, so the bar holds
more text, and its Sessions entry, chosen with the keyboard (Alt+A, S), opens the session
list. The screens stay in the scratch folder for review.
"""
import os
import sys

from clientlib import settings  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from windows_e2e import WindowedClient, finished  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = ['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""']
# The menu bar's line of titles across the frame (the Server menu's title is at y 41).
BAR_TOP, BAR_BOTTOM = 34, 49


def bar_ink(screen):
    """Dark pixels of the menu bar's titles."""
    n = 0
    for y in range(BAR_TOP, BAR_BOTTOM):
        row = screen[y * 1024 * 3:(y + 1) * 1024 * 3]
        n += sum(1 for i in range(0, len(row) - 2, 3) if row[i] < 0x60 and row[i + 1] < 0x60 and row[i + 2] < 0x60)
    return n


def logged_in(home, port, name, user, password):
    """The menu bar's ink once the desktop shows, with the client still running (the caller
    stops it)."""
    desk = WindowedClient(home, SCRATCH)
    screen = desk.login(CLIENT, settings(home, name, port, user=user, password=password))
    desk.screen.save('%s-desktop.png' % name)
    return desk, bar_ink(screen)


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    desk = None
    try:
        desk, user_ink = logged_in(home, s.port, 'erin', 'erin', 'Pw123')
        assert user_ink > 0, 'no menu bar seen for erin'
        desk.stop()
        desk = None

        desk, admin_ink = logged_in(home, s.port, 'admin', 'ADMIN', admin_password)
        # "Administration" is fourteen letters more than erin's bar shows
        assert admin_ink > user_ink * 11 // 10, 'the administrator\'s bar (%d) against erin\'s (%d)' % (
            admin_ink, user_ink)
        desk.screen.run('xdotool', 'key', '--delay', '60', 'alt+a', 's')
        desk.window(1, 'session list')
        desk.screen.save('admin-sessions.png')
    finally:
        if desk:
            desk.stop()
        s.quit()
    finished(home, 'administration menu e2e')


if __name__ == '__main__':
    main()
