"""Search and Delete in the windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_items_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob a note. bob's windowed client opens his mailbox and the
note by double clicks. Search... of the Message menu shows its dialog; the text typed is found
in the body and selected (drawn inverted). With the note's row selected in the mailbox window,
Delete of the Message menu asks its question; OK deletes the note, and the mailbox window no
longer lists it. The screens of the dialog, the selection and the question are captured with
ImageMagick's import and kept in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, dark_pixels, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
# The Message menu's title in the menu bar, and its last three items: Search..., Search Next and
# Delete.
MESSAGE_MENU = (186, 41)
SEARCH_ITEM = (200, 290)
DELETE_ITEM = (200, 326)
# The title bars of the mailbox and the message window (the second and third object windows).
MAILBOX_TITLE = (TITLE[0] + 30, TITLE[1] + 30)
# The frame's title bar, and the body's first line in the message window.
FRAME_TITLE = (500, 19)
BODY_LINE = (115, 295, 545, 311)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    click = bob.click

    def keys(*names):
        bob.screen.run('xdotool', 'key', '--delay', '60', *names)

    until = bob.until

    def dark_row(k, row=0):
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k + 18 * row
        return lambda screen: dark_pixels(screen, (x, y - 5, x + 200, y + 6)) > 20

    def modal(screen):
        """A dialog or a box in front: the frame's title bar goes grey."""
        return pixel(screen, *FRAME_TITLE) != TITLE_COLOUR

    def dark_count(screen, x0, y0, x1, y1):
        return dark_pixels(screen, (x0, y0, x1, y1))

    try:
        se.run(home, 'anne', port, se.MAILBOX + ['create Find me', 'to bob', 'body look for the needle here',
                                                 'command 152', 'close'])
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        until(dark_row(1), 'the note in the mailbox window')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        bob.window(2, 'message')

        # Search...: the dialog (a title bar more on the screen), then the hit selected in the
        # body (drawn inverted: a dark block on the line)
        plain = dark_count(bob.screen.root(), *BODY_LINE)
        click(MESSAGE_MENU)
        click(SEARCH_ITEM)
        until(modal, 'the search dialog')
        bob.screen.save('search-dialog.png')
        keys('n', 'e', 'e', 'd', 'l', 'e', 'Return')
        until(lambda screen: not modal(screen) and dark_count(screen, *BODY_LINE) > plain + 300,
              'the word found selected in the body')
        bob.screen.save('search-hit.png')

        # Delete on the mailbox's selected row: the question, then the note gone from the window
        click(MAILBOX_TITLE)
        until(lambda screen: pixel(screen, *MAILBOX_TITLE) == TITLE_COLOUR, 'the mailbox window in front')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30))
        click(MESSAGE_MENU)
        click(DELETE_ITEM)
        until(modal, 'the question before deleting')
        bob.screen.save('delete-question.png')
        keys('Return')
        until(lambda screen: not modal(screen) and not dark_row(1)(screen), 'the note gone from the mailbox window')
        bob.screen.save('deleted.png')
    finally:
        bob.stop(s)
    finished(home, 'windows items e2e')


if __name__ == '__main__':
    main()
