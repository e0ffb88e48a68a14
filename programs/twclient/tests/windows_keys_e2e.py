"""The Delete key in a list, and the field a click gives the caret to, in the windowed client on an
X server of its own (Xvfb), driven by xdotool keys and clicks only.

  windows_keys_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes to bob, whose mailbox window lists the message. bob selects its
row and presses Delete: the question of Message > Delete comes; Escape keeps the message, Return
deletes it and its row goes. bob then writes a new message: "anne" typed into To, a click where
Subject stands, though To grows a row as its name is taken and moves Subject down, gives the
caret to Subject, which takes the subject typed next. Sent, anne reads it with that subject and
only herself as its recipient. The screens stay in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, first_row_dark, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MESSAGE_MENU = (186, 41)
SEND_ITEM = (186, 59)
NEW_MESSAGE_ITEM = (233, 245)
# The new message's window opens at (60, 40) of the frame's client area: a point of its title bar,
# its Subject field before To grows, and its body.
NEW_TITLE = (600, TITLE[1])
SUBJECT = (300, 236)
BODY = (300, 420)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    xdo = bob.xdo

    def question(present=True):
        """Waits until the question shows over the frame (both named "Tarnwick"), or is gone."""
        def probe():
            bob.alive()
            n = len(xdo('search', '--onlyvisible', '--name', '^Tarnwick$').split())
            return n >= 2 if present else n == 1
        bob.screen.wait('the question whether to delete' if present else 'the question answered', probe)

    try:
        bob.login(CLIENT, se.settings(home, 'bob', port))
        bob.click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        se.run(home, 'anne', port, se.MAILBOX + ['create To be deleted', 'to bob', 'body Gone soon.', 'command 152',
                                                 'close'])
        row = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30)
        bob.until(first_row_dark(1), 'the message in the mailbox window')

        # Delete asks as Message > Delete does: Escape keeps the message, Return deletes it
        bob.click(row)
        xdo('key', 'Delete')
        question()
        bob.screen.save('delete-asked.png')
        xdo('key', 'Escape')
        question(False)
        bob.until(first_row_dark(1), 'the message kept')
        xdo('key', 'Delete')
        question()
        xdo('key', 'Return')
        question(False)
        bob.until(lambda screen: not first_row_dark(1)(screen), 'the message deleted')
        bob.screen.save('deleted.png')

        # The click into Subject, as To grows, puts the caret in Subject
        bob.click(MESSAGE_MENU)
        bob.click(NEW_MESSAGE_ITEM)
        bob.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        xdo('type', '--delay', '30', 'anne')
        bob.click(SUBJECT)
        xdo('type', '--delay', '30', 'Clicked into')
        bob.click(BODY)
        xdo('type', '--delay', '30', 'Where the caret went.')
        bob.screen.save('written.png')
        bob.click(MESSAGE_MENU)
        bob.click(SEND_ITEM)
        out = se.run(home, 'anne', port, se.MAILBOX + ['wait-mail Clicked into', 'open-new', 'wait', 'show'])
        author, names, body, _ = se.shown(out, 'mail Clicked into')
        assert author == se.NAMES['bob'] and names == {4: [se.NAMES['anne']]}, (author, names)
        assert body == 'Where the caret went.', body
    finally:
        bob.stop(s)
    finished(home, 'windows keys e2e')


if __name__ == '__main__':
    main()
