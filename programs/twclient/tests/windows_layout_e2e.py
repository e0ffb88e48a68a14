"""The message window's envelope and the windows' layout as they are resized, in the windowed
client on an X server of its own (Xvfb), driven by xdotool only.

  windows_layout_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob three notes. bob's windowed client sorts his mailbox by
subject (a click on the column's head) and opens the first note by a double click: its window is
named by the subject, and its envelope shows the subject and the date with its time (compared
with reviewed pictures; the date, which changes, only as drawn text). The hidden Cc and Bcc rows
take no room: the subject's row follows To's; Message > Show Bcc brings the Bcc row back between
them, the subject moving down a row, and Hide Bcc takes it away again. The split bar dragged down
moves the body down; maximised, the body fills the frame and the To and Subject fields stretch
to its right; restored, the window is drawn again with its body where the split left it and its
fields as wide as before. The mailbox maximised keeps its counts strip along the
frame's bottom with the list above, its subject column takes the width the frame gives, and a drag
of the line between two heads sizes the column left of it; View > as Icons shows the three notes side by side, not on
one spot; Tile leaves every window's counts strip whole. The screens are kept in the scratch
folder for review.
"""
import os
import sys

import send_e2e as se
import xscreen
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, frame_edge, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'client', 'tests', 'data')
# The mailbox (the second object window): its Subject column's head, its maximise button.
SUBJECT_HEAD = (TITLE[0] + 30 + 330, TITLE[1] + 30 + 24)
MAILBOX_MAXIMISE = (489, 165)
# The maximised mailbox's heads: the rows their lines run through.
HEAD_ROWS = range(111, 125)
# The message window (the third): its title bar and subject row (as ImageMagick crops), the date's
# value, the split bar, the maximise and close buttons.
MESSAGE_TITLE = '440x20+110+185'
MESSAGE_SUBJECT = '440x24+110+263'
DATE_VALUE = (405, 226, 545, 242)
SPLIT_BAR = (330, 292)
SPLIT_DROP = (330, 342)
# The envelope's label column below From (To, Bcc, Subject stand there), and the Message menu's
# Show Bcc.
LABELS = (112, 244, 165, 330)
MESSAGE_MENU = (186, 41)
SHOW_BCC_ITEM = (204, 166)
MESSAGE_MAXIMISE = (519, 195)
MESSAGE_CLOSE = (540, 195)
# The lines of the To and Subject fields, in the window and maximised; the window's right edge.
FIELD_LINES = (253, 275)
MAXIMISED_FIELD_LINES = (153, 175)
MESSAGE_RIGHT = 553
# A maximised window's restore button in the menu bar; the View menu's "as Icons"; the toolbar's Tile.
RESTORE = (985, 40)
VIEW_MENU = (322, 41)
AS_ICONS = (350, 59)
TILE = (792, 77)
GREY = (128, 128, 128)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    click = bob.click

    def count(screen, box, pick):
        x0, y0, x1, y1 = box
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pick(*pixel(screen, x, y)))

    dark = lambda r, g, b: max(r, g, b) < 0x60  # noqa: E731
    red = lambda r, g, b: r > 0xC0 and g < 0x50 and b < 0x50  # noqa: E731
    white = lambda r, g, b: min(r, g, b) > 0xF0  # noqa: E731

    def red_rows(screen, box):
        """The rows of box (top, bottom) that hold red pixels."""
        x0, y0, x1, y1 = box
        rows = [y for y in range(y0, y1) if any(red(*pixel(screen, x, y)) for x in range(x0, x1))]
        return (rows[0], rows[-1]) if rows else None

    def golden(name, area):
        shot = os.path.join(SCRATCH, name)
        xscreen.until_golden(os.path.join(DATA, name), shot, area, bob.env, tolerance=20)

    try:
        for subject, body in [('First note', 'plain *bold* /italic/ #red# end'), ('Second note', 'two'),
                              ('Third note', 'three')]:
            se.run(home, 'anne', port, se.MAILBOX + ['create ' + subject, 'to bob', 'body ' + body, 'command 152',
                                                     'close'])
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        third_row = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30 + 2 * 18)
        bob.until(lambda screen: count(screen, (third_row[0], third_row[1] - 5, third_row[0] + 200, third_row[1] + 6),
                                       dark) > 20, 'three notes in the mailbox')
        click(SUBJECT_HEAD)
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        bob.window(2, 'message')
        window = (112, 210, 548, 505)
        bob.until(lambda screen: red_rows(screen, window), 'the note\'s red word')

        # named by its subject; the envelope shows the subject and the date with its time
        golden('layout-message-title.png', MESSAGE_TITLE)
        golden('layout-message-subject.png', MESSAGE_SUBJECT)
        bob.until(lambda screen: count(screen, DATE_VALUE, dark) > 60, 'the date and time in the envelope')
        bob.screen.save('message.png')

        def label_lines(screen):
            """The tops of the lines of text in the label column, in order."""
            x0, y0, x1, y1 = LABELS
            # rows with some dark pixels, down to the split bar (a line dark all across)
            rows = []
            for y in range(y0, y1):
                if all(dark(*pixel(screen, x, y)) for x in range(x0, x1)):
                    break
                if any(dark(*pixel(screen, x, y)) for x in range(x0, x1)):
                    rows.append(y)
            return [y for i, y in enumerate(rows) if i == 0 or rows[i - 1] < y - 3]

        # To, and the subject a row below it: no room for the hidden Cc and Bcc
        lines = label_lines(bob.screen.root())
        assert len(lines) == 2 and lines[1] - lines[0] <= 22, 'To and Subject apart by a gap: %r (message.png)' % lines
        # Show Bcc: a third label between them, the subject a row lower; Hide Bcc: as before
        for shown, count_, what in [(True, 3, 'the Bcc row shown'), (False, 2, 'the Bcc row hidden again')]:
            click(MESSAGE_MENU)
            click(SHOW_BCC_ITEM)
            moved = bob.until(lambda screen: len(label_lines(screen)) == count_, what)
            now = label_lines(moved)
            if shown:
                bob.screen.save('message-bcc.png')
                assert now[0] == lines[0] and now[2] - lines[1] >= 18, 'the subject did not move down: %r' % now
            else:
                assert now == lines, 'the envelope did not come back as it was: %r, before %r' % (now, lines)
        before = red_rows(bob.screen.root(), window)

        # the split bar dragged 50 pixels down: the body follows it
        bob.screen.run('xdotool', 'mousemove', str(SPLIT_BAR[0]), str(SPLIT_BAR[1]), 'mousedown', '1',
                       'mousemove', str(SPLIT_BAR[0]), str(SPLIT_BAR[1] + 20), 'mousemove', str(SPLIT_DROP[0]),
                       str(SPLIT_DROP[1]), 'mouseup', '1')
        bob.until(lambda screen: (red_rows(screen, window) or (0, 0))[0] >= before[0] + 45, 'the body moved down')
        bob.screen.save('split-moved.png')
        moved = red_rows(bob.screen.root(), window)

        # maximised: the body reaches the frame's bottom and right; restored: drawn again as it was
        # the fields end together, short of the window's right
        made = [frame_edge(bob.screen.root(), y, MESSAGE_RIGHT - 4) for y in FIELD_LINES]
        assert made[0] == made[1] and MESSAGE_RIGHT - 40 < made[0] < MESSAGE_RIGHT - 4, \
            'the fields end at %r (split-moved.png)' % made
        click(MESSAGE_MAXIMISE)
        bob.until(lambda screen: white(*pixel(screen, 900, 700)) and white(*pixel(screen, 500, 700)) and
                  all(960 < frame_edge(screen, y, 1008) < 1008 for y in MAXIMISED_FIELD_LINES),
                  'the body filling the maximised window, the fields stretched to its right')
        bob.screen.save('message-maximised.png')
        click(RESTORE)
        bob.until(lambda screen: pixel(screen, 900, 700) == GREY and red_rows(screen, window) == moved and
                  [frame_edge(screen, y, MESSAGE_RIGHT - 4) for y in FIELD_LINES] == made,
                  'the restored window drawn with its body where the split left it, its fields as before')
        bob.screen.save('message-restored.png')
        click(MESSAGE_CLOSE)

        # the mailbox maximised: the list takes the height, the counts stay along the bottom
        bob.until(lambda screen: pixel(screen, *(TITLE[0] + 30, TITLE[1] + 30)) == TITLE_COLOUR, 'the mailbox in front')
        click(MAILBOX_MAXIMISE)
        bob.until(lambda screen: white(*pixel(screen, 500, 650)) and count(screen, (14, 712, 200, 730), dark) > 20,
                  'the maximised list over the counts strip at the bottom')
        bob.screen.save('mailbox-maximised.png')

        # its columns follow the window: the subject column takes the room, the status column ends
        # near the frame's right; the line between the Subject and Date heads dragged 200 pixels
        # left narrows the subject column, the date and status following it
        def head_lines(screen):
            lines = [x for x in range(14, 1010) if all(dark(*pixel(screen, x, y)) for y in HEAD_ROWS)]
            return lines if len(lines) == 7 else None
        lines = bob.until(head_lines, 'the list\'s heads')
        lines = head_lines(lines)
        assert lines[-1] > 960, 'the heads end at %r (mailbox-maximised.png)' % lines
        line = lines[4]
        bob.screen.run('xdotool', 'mousemove', str(line), str(HEAD_ROWS[7]), 'mousedown', '1', 'mousemove',
                       str(line - 100), str(HEAD_ROWS[7]), 'mousemove', str(line - 200), str(HEAD_ROWS[7]),
                       'mouseup', '1')
        bob.until(lambda screen: head_lines(screen) == lines[:4] + [x - 200 for x in lines[4:]],
                  'the subject column narrowed by the drag, the date and status beside it')
        bob.screen.save('mailbox-columns.png')

        # as icons: the three notes side by side in a row, each in a cell of its own
        click(VIEW_MENU)
        click(AS_ICONS)
        cells = [(14 + 88 * i + 20, 112, 14 + 88 * i + 68, 150) for i in range(3)]
        bob.until(lambda screen: all(count(screen, c, dark) > 30 for c in cells), 'three icons in three cells')
        bob.screen.save('icons.png')

        # tiled: each window's counts strip whole along its bottom
        click(RESTORE)
        click(TILE)
        strips = [(16, 712, 200, 730), (520, 712, 700, 730)]
        bob.until(lambda screen: all(count(screen, b, dark) > 20 for b in strips), 'the counts strips of the tiles')
        bob.screen.save('tiled.png')
    finally:
        bob.stop(s)
    finished(home, 'windows layout e2e')


if __name__ == '__main__':
    main()
