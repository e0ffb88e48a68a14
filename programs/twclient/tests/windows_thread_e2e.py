"""Next and Previous in Thread in the windowed client on an X server of its own (Xvfb), driven by
xdotool only.

  windows_thread_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob "Lunch on Friday", "Budget" and "Re: Lunch on Friday". bob's
windowed client opens his mailbox and the first note by double clicks. Message > Open > Next in
Thread opens the reply, passing over "Budget": the reply's window opens and its row is the one
selected in the mailbox. Previous in Thread from the reply selects the first note's row again.
The screens are kept in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
# The Message menu, its Open item, and the Open submenu's Next and Previous in Thread.
MESSAGE_MENU = (186, 41)
OPEN_ITEM = (190, 460)
NEXT_IN_THREAD = (428, 532)
PREVIOUS_IN_THREAD = (428, 550)
# The mailbox (the second object window): the middle of its k-th row's name, left of every
# window above it.
def row_name(k):
    return FIRST_ROW[0] + 70, FIRST_ROW[1] + 29 + 18 * k


def dark_in_row(screen, k):
    """The dark pixels of row k's name cell: its text, or nearly all of it when the row is
    selected (drawn inverted)."""
    x, y = row_name(k)
    return sum(1 for dx in range(-60, 60) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    click = bob.click

    def selected(screen, k):
        """Whether row k is drawn inverted, seen by its icon's cell (the message windows cover the
        rest of the row): nearly all dark."""
        y = row_name(k)[1]
        return sum(1 for x in range(87, 104) for dy in range(-4, 5) if max(pixel(screen, x, y + dy)) < 0x60) > 100

    def in_thread(item):
        click(MESSAGE_MENU)
        click(OPEN_ITEM)
        bob.screen.run('xdotool', 'key', 'Right')
        click(item)

    try:
        for subject in ['Lunch on Friday', 'Budget', 'Re: Lunch on Friday']:
            se.run(home, 'anne', port, se.MAILBOX + ['create ' + subject, 'to bob', 'body about ' + subject,
                                                     'command 152', 'close'])
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        bob.until(lambda screen: dark_in_row(screen, 2) > 40, 'three notes in the mailbox')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        bob.window(2, 'first note')
        in_thread(NEXT_IN_THREAD)
        bob.window(3, 'the reply, next in the thread')
        bob.until(lambda screen: selected(screen, 2) and not selected(screen, 1) and not selected(screen, 0),
                  "the reply's row selected, Budget passed over")
        bob.screen.save('next-in-thread.png')
        in_thread(PREVIOUS_IN_THREAD)
        bob.until(lambda screen: selected(screen, 0) and not selected(screen, 1) and not selected(screen, 2),
                  "the first note's row selected again")
        bob.screen.save('previous-in-thread.png')
    finally:
        bob.stop(s)
    finished(home, 'windows thread e2e')


if __name__ == '__main__':
    main()
