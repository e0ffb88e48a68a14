"""Five recipients in a new message's envelope, in the windowed client on an X server of its own
(Xvfb), driven by xdotool.

  windows_envelope_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob opens New Message and Names from the Message menu; the directory's names fill the list
beside the envelope, and a double click on five of them adds each to To, a row each, with an
empty row below to type into. The rows push the fields below them down: nothing is drawn over
them (the label column beside them stays empty, where Cc's label stood before), and a click on
each row opens that row for editing, its text selected. Maximised, the envelope's fields reach
the names list beside them, the open row's edit keeps to its row's frame and the body fills the
frame; restored, all is as it was. The screens are kept in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import WindowedClient, finished, frame_edge, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
NAMES_ITEM = (233, 263)
# The new message's window: its title bar, and the names list's first row beside the envelope
# (rows 13 pixels apart, in the program's default font).
TITLE = (400, 134)
TITLE_COLOUR = (0, 0, 128)
FIRST_NAME = (560, 157)
# The envelope's origin on the screen: To's rows are 20 pixels high from 40 down in the form,
# between 62 and 436 across; the labels stand between 4 and 60.
ENVELOPE = (72, 146)
# The new message's maximise box; a maximised window's restore box in the frame's menu bar. The
# maximised envelope's origin, and the names list's left edge (its frame 4 pixels more) beside it.
MAXIMISE = (640, 134)
RESTORE = (985, 40)
MAXIMISED_ENVELOPE = (12, 106)
MAXIMISED_NAMES = 864
NAMES = 519
SELECTED = (0, 0, 0)  # the edit's selection: white letters on black
WHITE = (255, 255, 255)  # an edit's ground (a closed row is grey)


def to_row(i):
    """A point in the middle of To's i-th row."""
    return ENVELOPE[0] + 240, ENVELOPE[1] + 40 + 20 * i + 10


def white_run_end(screen, x, y):
    """The last white pixel of the white run on line y from x on (an open edit's ground)."""
    while x < 1023 and pixel(screen, x + 1, y) == WHITE:
        x += 1
    return x


def row_area(i):
    """The pixels of To's i-th row, as (x, y) points, inside its frame."""
    top = ENVELOPE[1] + 40 + 20 * i
    return [(x, y) for x in range(ENVELOPE[0] + 66, ENVELOPE[0] + 360, 2) for y in range(top + 4, top + 16)]


def main():
    home, s, port = se.post_office()
    with open(os.path.join(home, 'more.txt'), 'w') as f:
        f.write('ADD network "dave" "Dunn" "D" "Dave" "" "d4ve" "" "555-0010" ""\n')
        f.write('ADD network "erin" "Evans" "E" "Erin" "" "er1n" "" "555-0011" ""\n')
    s.command('BATCH more.txt', 'Batch Admin: Done.')
    desk = None

    def click(point, times=1):
        desk.click(point, times)

    def dark(screen, points):
        return sum(1 for p in points if max(pixel(screen, *p)) < 0x60)

    def selected(screen, i):
        return sum(1 for p in row_area(i) if pixel(screen, *p) == SELECTED)

    def editing(screen, i):
        """Whether row i is open in an edit with text selected: a white ground and a black selection."""
        area = row_area(i)
        return sum(1 for p in area if pixel(screen, *p) == WHITE) > len(area) // 2 and selected(screen, i) > 60

    try:
        desk = WindowedClient(home, SCRATCH)
        desk.login(CLIENT, se.settings(home, 'bob', port))
        click(MESSAGE_MENU)
        click(NEW_MESSAGE_ITEM)
        desk.until(lambda screen: pixel(screen, *TITLE) == TITLE_COLOUR, 'the new message window')
        click(MESSAGE_MENU)
        click(NAMES_ITEM)
        names = [(FIRST_NAME[0], FIRST_NAME[1] + 13 * k) for k in range(6)]
        desk.until(lambda screen: all(dark(screen, [(x + dx, y) for dx in range(0, 60)]) for x, y in names),
                   'six names in the list')
        for k in range(5):
            click(names[k], 2)
            # the name takes the empty row, and a new empty row opens below it
            desk.until(lambda screen: dark(screen, row_area(k)) > 4, 'name %d in To' % (k + 1))
        desk.screen.save('five-names.png')
        # nothing stands beside To's rows below its own label: Cc's label moved down with Cc
        labels = [(x, y) for x in range(ENVELOPE[0] + 4, ENVELOPE[0] + 60) for y in
                  range(ENVELOPE[1] + 62, ENVELOPE[1] + 40 + 20 * 4)]
        screen = desk.screen.root()
        assert dark(screen, labels) == 0, 'a label stands beside the rows (five-names.png)'
        # a click on each row opens that row, its text selected, and no other
        for i in range(5):
            click(to_row(i))
            desk.until(lambda screen: editing(screen, i) and not any(editing(screen, j) for j in range(5) if j != i),
                       'row %d open for editing' % (i + 1))
            desk.screen.save('row-%d.png' % (i + 1))
        # the fifth row stays open; its frame and the first row's end where the template ends them
        edited, first = ENVELOPE[1] + 40 + 20 * 4 + 10, ENVELOPE[1] + 40 + 10
        screen = desk.screen.root()
        made = frame_edge(screen, first, NAMES - 6)
        assert ENVELOPE[0] + 300 < made < NAMES, 'the first row ends at %d (row-5.png)' % made
        assert white_run_end(screen, ENVELOPE[0] + 200, edited) == made, 'the edit is not its row (row-5.png)'

        # maximised: the column reaches the names, the edit keeps to its row, the body fills the frame
        def stretched(screen):
            x, y = MAXIMISED_ENVELOPE
            edge = frame_edge(screen, y + 40 + 10, MAXIMISED_NAMES - 6)
            return (MAXIMISED_NAMES - 40 < edge < MAXIMISED_NAMES and
                    white_run_end(screen, x + 200, y + 40 + 20 * 4 + 10) == edge and
                    frame_edge(screen, y + 40 + 20 * 5 + 10, MAXIMISED_NAMES - 6) == edge and
                    all(pixel(screen, *p) == WHITE for p in [(1000, 720), (600, 720), (1000, 400)]))
        click(MAXIMISE)
        desk.until(stretched, 'the fields stretched in the maximised window, the edit on its row')
        desk.screen.save('maximised.png')
        # restored: as before, and the edit still on its row
        click(RESTORE)
        desk.until(lambda screen: frame_edge(screen, first, NAMES - 6) == made and
                   white_run_end(screen, ENVELOPE[0] + 200, edited) == made and
                   pixel(screen, 700, 400) != WHITE and pixel(screen, 600, 500) == WHITE,
                   'the restored window as it was')
        desk.screen.save('restored.png')
    finally:
        if desk:
            desk.stop()
        s.quit()
    finished(home, 'windows envelope e2e')


if __name__ == '__main__':
    main()
