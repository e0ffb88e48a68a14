"""Item commands of the mailbox window in the windowed client on an X server of its own (Xvfb),
driven by xdotool only.

  windows_item_commands_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob two notes. In bob's mailbox window a click selects the
first; Message > Get Info... shows its record in a box (kept as a picture for review), which
Return closes. Ctrl+A selects both rows; Get Info then shows a box for each, one after the other.
Message > History on the first note opens its history list in a window of its own.
"""
import os
import shutil
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MESSAGE_MENU = (186, 41)
HISTORY_ITEM = (200, 406)
GET_INFO_ITEM = (200, 424)
FRAME_TITLE = (500, 19)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    def click(point, times=1):
        bob.screen.run('xdotool', 'mousemove', str(point[0]), str(point[1]), 'click', '--repeat', str(times),
                       '--delay', '80', '1')

    def row(k):
        return (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30 + 18 * k)

    def dark(screen, point, least=20):
        x, y = point
        return sum(1 for dx in range(0, 200) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60) > least

    def inverted(screen, point):
        """A selected row is drawn inverted: dark along the row above its text."""
        x, y = point[0], point[1] - 6
        return sum(1 for dx in range(0, 200) if max(pixel(screen, x + dx, y)) < 0x60) > 180

    def modal(screen):
        return pixel(screen, *FRAME_TITLE) != TITLE_COLOUR

    try:
        for subject in ('First note', 'Second note'):
            se.run(home, 'anne', port, se.MAILBOX + ['create ' + subject, 'to bob', 'body text', 'command 152',
                                                     'close'])
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        bob.until(lambda screen: dark(screen, row(1)), 'two notes in the mailbox')

        # one selected: Get Info tells of it in a box, Return closes it
        click(row(0))
        bob.until(lambda screen: inverted(screen, row(0)) and not inverted(screen, row(1)), 'the first row selected')
        click(MESSAGE_MENU)
        click(GET_INFO_ITEM)
        bob.until(modal, 'the Get Info box')
        bob.screen.save('get-info.png')
        bob.screen.run('xdotool', 'key', 'Return')
        bob.until(lambda screen: not modal(screen), 'the box closed')

        # Ctrl+A selects both; Get Info then shows a box for each
        bob.screen.run('xdotool', 'key', 'ctrl+a')
        bob.until(lambda screen: inverted(screen, row(0)) and inverted(screen, row(1)), 'both rows selected')
        bob.screen.save('select-all.png')
        click(MESSAGE_MENU)
        click(GET_INFO_ITEM)
        for n in range(2):
            bob.until(modal, 'Get Info box %d' % (n + 1))
            bob.screen.run('xdotool', 'key', 'Return')
            if n == 0:
                bob.screen.save('get-info-second.png')
        bob.until(lambda screen: not modal(screen), 'the boxes closed')

        # History on the first note: its history list opens in a window of its own
        click(row(0))
        click(MESSAGE_MENU)
        click(HISTORY_ITEM)
        bob.window(2, 'history')
        bob.screen.save('history.png')
    finally:
        bob.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('windows item commands e2e: ok')


if __name__ == '__main__':
    main()
