"""A message body drawn through a bitmap kept between paints, in the windowed client on an X
server of its own (Xvfb), driven by xdotool only.

  windows_kept_drawing_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob opens his mailbox and New Message and types a line into the body. Ctrl+Q, then O, switches
the body to drawing through its kept bitmap (the keys type nothing). A click on the strip of the
desktop window that shows brings it over the new message's body; a click on the new message's
title bar brings that back to the front: the body shows the same line, brought back from the bitmap, and
the space between the envelope and the body shows the window's own white again (no piece of the
desktop's border stays there), with the bitmap on as with it off. Typed words after it show, and so do they after a second covering; Ctrl+Q, O again switches the bitmap off, and the
body still shows all it holds. The screens are kept in the scratch folder for review.
"""
import os
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, dark_pixels, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
# The new message's window opens at (60, 40) of the frame's client area, over the mailbox and
# all but a strip of the desktop (the first object window): a point of its title bar right of
# the desktop, a point of the desktop's strip below its rows, and a point of the body below the
# envelope.
NEW_TITLE = (600, TITLE[1])
DESKTOP_STRIP = (58, 330)
BODY_POINT = (300, 400)
# The body's first lines, where the typed words stand: under the desktop once it is in front.
BODY_LINES = (78, 258, 470, 300)
# The space between the envelope and the body, across the window: the new message's own background,
# drawn by no pane (the desktop's right border runs through it while the desktop is in front).
GAP = (70, 251, 670, 255)
WHITE = (0xFF, 0xFF, 0xFF)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    click, xdo = bob.click, bob.xdo

    def in_front(screen, point):
        return pixel(screen, *point) == TITLE_COLOUR

    def body(screen):
        """The body's first lines: their dark pixels' positions."""
        x0, y0, x1, y1 = BODY_LINES
        return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if max(pixel(screen, x, y)) < 0x60}

    def stale(screen):
        """The pixels of the space between the envelope and the body that are not its white."""
        x0, y0, x1, y1 = GAP
        return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if pixel(screen, x, y) != WHITE]

    def same_lines(a, b):
        """Two pictures of the lines alike but for the caret (a blinking bar of a few pixels)."""
        return len(a ^ b) < 40

    def cover_and_uncover(what):
        click(DESKTOP_STRIP)
        bob.until(lambda screen: not in_front(screen, NEW_TITLE) and not body(screen),
                  'the desktop over the new message\'s body ' + what)
        click(NEW_TITLE)
        bob.until(lambda screen: in_front(screen, NEW_TITLE), 'the new message in front again ' + what)
        return bob.until(lambda screen: in_front(screen, NEW_TITLE) and not stale(screen),
                         'the space between the envelope and the body white again ' + what)

    try:
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        click(MESSAGE_MENU)
        click(NEW_MESSAGE_ITEM)
        bob.until(lambda screen: in_front(screen, NEW_TITLE), 'the new message')
        click(BODY_POINT)
        xdo('type', '--delay', '30', 'Kept between paints')
        typed = bob.until(lambda screen: dark_pixels(screen, BODY_LINES) > 100, 'the typed line in the body')
        before = body(typed)
        assert not stale(typed), 'the space between the envelope and the body: %s' % stale(typed)[:8]
        bob.screen.save('kept-typed.png')

        # Ctrl+Q, O: the body draws through its bitmap; nothing is typed, the line shows as it was
        xdo('key', 'ctrl+q')
        xdo('key', 'o')
        switched = cover_and_uncover('with the bitmap on')
        bob.screen.save('kept-uncovered.png')
        assert same_lines(body(switched), before), '%d pixels of the body differ after the uncovering' % len(
            body(switched) ^ before)

        # typing shows, also once covered again
        xdo('type', '--delay', '30', ' and more')
        more = bob.until(lambda screen: len(body(screen) - before) > 60, 'the words typed after the switch')
        longer = body(more)
        again = cover_and_uncover('after more typing')
        assert same_lines(body(again), longer), '%d pixels of the longer body differ' % len(body(again) ^ longer)
        bob.screen.save('kept-more.png')

        # Ctrl+Q, O again: drawn straight, the body still shows it all
        xdo('key', 'ctrl+q')
        xdo('key', 'o')
        straight = cover_and_uncover('with the bitmap off')
        assert same_lines(body(straight), longer), '%d pixels differ drawn straight' % len(body(straight) ^ longer)
        bob.screen.save('kept-off.png')
    finally:
        bob.stop(s)
    finished(home, 'windows kept drawing e2e')


if __name__ == '__main__':
    main()
