"""A message kept unsent and written on later, in the windowed client on an X server of its own
(Xvfb), driven by xdotool only.

  windows_draft_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob opens his mailbox and New Message, names anne, writes a subject and a line of body, and
closes the window without sending it (No to the question): his mailbox lists the message by its
subject. He maximises the mailbox and opens the message by a double click: its window opens
maximised, fills the frame and shows the subject (in the frame's title) and the body he wrote.
He attaches a picture through the open dialog (Ctrl+T): the envelope lists it in its Files row,
and a second one below it. He writes on at the end of the body and sends it (Ctrl+E): anne's
scripted client reads the message with the subject and the whole body, once. The screens are
kept in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from attach_e2e import picture
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
# The new message's window opens at (60, 40) of the frame's client area: its close box.
NEW_CLOSE = (660, TITLE[1])
# The mailbox window (the second object window): its maximise box; maximised, its first row.
MAILBOX_MAXIMISE = (490, TITLE[1] + 30)
MAXIMISED_ROW = (100, 139)
# A maximised window's restore box in the frame's menu bar; in the maximised message's window,
# a point of its body and the Files rows (below the subject, 20 pixels apart; To holds anne and an
# empty row).
RESTORE = (985, 40)
MAXIMISED_BODY = (500, 500)
FILES_ROW = (74, 255)
# The maximised message's subject field and the first line of its body.
MAXIMISED_SUBJECT = (76, 215)
MAXIMISED_LINE = (18, 242)
# The new message's body: its first line, below the envelope.
NEW_BODY_LINE = (80, 282)
SUBJECT = 'Plans for Friday'
FIRST_LINE = 'Lunch at noon, then the boat.'
MORE = ' Bring a coat.'


def dark(screen, x, y, width=120, least=20):
    """Whether the row at (x, y) shows text: dark pixels in it."""
    return sum(1 for dx in range(width) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60) > least


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    bob.env['TMPDIR'] = home

    xdo, click = bob.xdo, bob.click

    def shown(name, what, present=True, count=1):
        """Waits until count windows of the name show (present), or none (not present)."""
        def probe():
            bob.alive()
            n = len(xdo('search', '--onlyvisible', '--name', '^%s$' % name).split())
            return n >= count if present else n == 0
        bob.screen.wait(what, probe)

    def attach(path):
        xdo('key', 'ctrl+t')
        shown('Open', 'the open dialog')
        xdo('type', '--delay', '20', path)
        xdo('key', 'Return')
        shown('Open', 'the open dialog closed', False)

    try:
        sketch = picture(home, 'sketch.gif', '40x30')
        plan = picture(home, 'plan.gif', '20x20')
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        click(MESSAGE_MENU)
        click(NEW_MESSAGE_ITEM)
        bob.until(lambda screen: pixel(screen, NEW_CLOSE[0] - 60, NEW_CLOSE[1]) == TITLE_COLOUR, 'the new message')
        xdo('type', '--delay', '30', 'anne')
        # Tab to Cc, to the subject, to the body
        xdo('key', 'Tab', 'Tab')
        xdo('type', '--delay', '30', SUBJECT)
        xdo('key', 'Tab')
        xdo('type', '--delay', '30', FIRST_LINE)
        bob.until(lambda screen: dark(screen, *NEW_BODY_LINE, width=200), 'the body written')
        click(NEW_CLOSE)
        shown('Tarnwick', 'the question whether to send it', count=2)  # the frame is named so too
        xdo('key', 'alt+n')
        mailbox_row = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30)
        bob.until(lambda screen: dark(screen, *mailbox_row, width=300), 'the unsent message in the mailbox')
        # its row names whom it goes to, as a sent message's row does, beside "To"
        bob.until(lambda screen: dark(screen, mailbox_row[0] + 20, mailbox_row[1], width=60),
                  'the recipient in the unsent message\'s row')
        bob.screen.save('draft-listed.png')

        # maximised, the mailbox opens the message maximised, filling the frame
        click(MAILBOX_MAXIMISE)
        bob.until(lambda screen: dark(screen, *MAXIMISED_ROW, width=300) and pixel(screen, *mailbox_row) != TITLE_COLOUR,
                  'the mailbox maximised')
        click(MAXIMISED_ROW, 2)

        def fills(screen):
            """The body's white reaches the frame's right and bottom edges (less the margins)."""
            return all(pixel(screen, x, y) == (255, 255, 255) for x, y in ((990, 600), (990, 720), (30, 720)))
        bob.until(lambda screen: fills(screen) and not dark(screen, *FILES_ROW), 'the message maximised, no file yet')
        # what was written came back: the subject in its field, the body's line
        bob.until(lambda screen: dark(screen, *MAXIMISED_SUBJECT, width=70) and dark(screen, *MAXIMISED_LINE, width=140),
                  'the subject and the body kept')
        bob.screen.save('draft-maximised.png')

        # the files attached are listed as they arrive
        click(MAXIMISED_BODY)
        attach(sketch)
        bob.until(lambda screen: dark(screen, *FILES_ROW), 'the first file listed')
        attach(plan)
        bob.until(lambda screen: dark(screen, FILES_ROW[0], FILES_ROW[1] + 20) and fills(screen),
                  'the second file listed below it')
        bob.screen.save('draft-attached.png')
        # written on at the body's end and sent: anne reads the body once, as it stands
        click(MAXIMISED_BODY)
        xdo('key', 'ctrl+End')
        xdo('type', '--delay', '30', MORE)
        xdo('key', 'ctrl+e')
        out = se.run(home, 'anne', port, se.MAILBOX + ['wait-mail ' + SUBJECT, 'open-new', 'wait', 'show'])
        at = next(i for i, line in enumerate(out) if line.startswith('mail ' + SUBJECT))
        body = next(line for line in out[at:] if line.startswith('body '))[len('body x '):]
        assert body.rstrip() == FIRST_LINE + MORE, '\n'.join(out)
        bob.screen.save('draft-sent.png')
        click(RESTORE)
    finally:
        bob.stop(s)
    finished(home, 'windows draft e2e')


if __name__ == '__main__':
    main()
