"""How the user shows the mailbox lasts: the windowed client on an X server of its own (Xvfb),
driven by xdotool only.

  windows_view_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob three notes whose subjects come in no alphabetical order.
bob's windowed client opens his mailbox, sorts it by subject (a click on the column's head) and
shows it as icons (View > as Icons), then closes the window. Opened again, the mailbox comes as
icons; View > as List then shows the rows in the subject's order, as they were before the window
closed, not in the order the server lists them. The screens are kept in the scratch folder for
review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, dark_pixels, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
# The mailbox as the k-th object window (the second at first, the third when opened again: the
# windows are staggered by 30 pixels): its title bar, close button and Subject column's head; its
# rows (the name and subject columns of three rows) and the cells of its first three icons.


def at(point, k):
    return point[0] + 30 * (k - 1), point[1] + 30 * (k - 1)


def box_at(box, k):
    return at(box[:2], k) + at(box[2:], k)


MAILBOX_TITLE = (TITLE[0] + 30, TITLE[1] + 30)
MAILBOX_CLOSE = (510, 165)
SUBJECT_HEAD = (TITLE[0] + 30 + 330, TITLE[1] + 30 + 24)
ROWS = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30 - 7, FIRST_ROW[0] + 30 + 380, FIRST_ROW[1] + 30 + 2 * 18 + 8)
CELLS = [(118 + 88 * i + 20, 208, 118 + 88 * i + 68, 246) for i in range(3)]
# The View menu's "as Icons" and "as List".
VIEW_MENU = (322, 41)
AS_ICONS = (350, 59)
AS_LIST = (350, 77)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    click = bob.click

    dark = dark_pixels

    def rows(screen, k=1):
        """The pixels of the mailbox's three rows."""
        x0, y0, x1, y1 = box_at(ROWS, k)
        return [pixel(screen, x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def icons(screen, k=1):
        return all(dark(screen, box_at(c, k)) > 30 for c in CELLS)

    def in_front(screen, k=1):
        return pixel(screen, *at(MAILBOX_TITLE, k)) == TITLE_COLOUR

    try:
        for subject in ('Cherry note', 'Apple note', 'Banana note'):
            se.run(home, 'anne', port, se.MAILBOX + ['create ' + subject, 'to bob', 'body ' + subject,
                                                     'command 152', 'close'])
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        third = (ROWS[0], FIRST_ROW[1] + 30 + 2 * 18 - 5, ROWS[0] + 200, FIRST_ROW[1] + 30 + 2 * 18 + 6)
        listed = rows(bob.until(lambda screen: dark(screen, third) > 20, 'three notes in the mailbox'))
        bob.screen.save('view-listed.png')

        # by subject: the rows change order; as icons: three icons in three cells
        click(SUBJECT_HEAD)
        by_subject = rows(bob.until(lambda screen: rows(screen) != listed, 'the rows sorted by subject'))
        bob.screen.save('view-by-subject.png')
        click(VIEW_MENU)
        click(AS_ICONS)
        bob.until(icons, 'three icons in three cells')
        bob.screen.save('view-icons.png')

        # closed and opened again: icons, and as a list the subject's order
        click(MAILBOX_CLOSE)
        bob.until(lambda screen: not in_front(screen) and not icons(screen), 'the mailbox window closed')
        bob.screen.save('view-closed.png')
        # the desktop brought to the front by its title bar, then its mailbox row opened again
        click(TITLE)
        bob.until(lambda screen: pixel(screen, *TITLE) == TITLE_COLOUR, 'the desktop in front')
        click(FIRST_ROW, 2)
        bob.until(lambda screen: in_front(screen, 2) and icons(screen, 2), 'the mailbox again, as icons')
        bob.screen.save('view-reopened.png')
        click(VIEW_MENU)
        click(AS_LIST)
        bob.until(lambda screen: rows(screen, 2) == by_subject, 'the rows in the subject\'s order')
        bob.screen.save('view-reopened-list.png')
    finally:
        bob.stop(s)
    finished(home, 'windows view e2e')


if __name__ == '__main__':
    main()
