"""A reply written in the windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_send_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob's windowed client opens his mailbox by double clicks; anne (the scripted client) sends him a
message with bold, italic and red words, which the open mailbox window lists. bob opens the
message by a double click, chooses Reply with Quote from the
Message menu, types his answer into the new message's window and chooses Send. anne's scripted
client then reads the reply: the quotation of her words in their styles, and bob's answer. The
screens are captured with ImageMagick's import and kept in the scratch folder; the reply window
is compared with its reviewed picture (the window a reply is written in: its To row, subject and quotation).
"""
import os
import subprocess
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# The Message menu's title in the menu bar, and its items.
MESSAGE_MENU = (186, 41)
SEND_ITEM = (186, 59)
REPLY_QUOTE_ITEM = (233, 121)
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'client', 'tests', 'data',
                      'reply-window.png')
# The reply window (the fourth object window) on the screen, from its title bar down.
REPLY_AREA = '610x450+135+211'


def main():
    home, s, port = se.post_office()
    desk = None

    def click(point, times=1):
        desk.click(point, times)

    def choose(item):
        """Opens the Message menu and chooses the item."""
        click(MESSAGE_MENU)
        click(item)

    def first_row_shows(k):
        """Whether the k-th window's first row holds text."""
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k
        screen = desk.screen.root()
        return sum(1 for dx in range(0, 200) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60) > 20

    def reply_shows(shot, differ):
        """Whether the reply window looks as its reviewed picture (the caret may blink: a few pixels
        may differ); the capture kept in shot, the count in differ."""
        subprocess.run(['import', '-window', 'root', '-crop', REPLY_AREA, '+repage', shot], check=True,
                       timeout=LIMIT, env=desk.env)
        r = subprocess.run(['compare', '-metric', 'AE', GOLDEN, shot, 'null:'], capture_output=True, text=True,
                           timeout=LIMIT, env=desk.env)
        differ[0] = r.stderr.strip() or r.stdout.strip()
        return differ[0].isdigit() and int(differ[0]) < 40

    try:
        desk = WindowedClient(home, SCRATCH)
        desk.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        desk.window(1, 'mailbox')
        # the mail comes while bob's mailbox is open: the window lists it
        se.run(home, 'anne', port, se.MAILBOX + ['create Styled note', 'to bob', 'body plain *bold* /italic/ #red# end',
                                                 'command 152', 'close'])
        desk.screen.wait('the new mail in the mailbox window', lambda: first_row_shows(1))
        desk.screen.save('new-mail.png')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        desk.window(2, 'message')
        choose(REPLY_QUOTE_ITEM)
        desk.window(3, 'reply')
        desk.screen.run('xdotool', 'type', '--delay', '30', 'Thanks')
        # the screens stay in the scratch folder for review
        shot, differ = os.path.join(SCRATCH, 'reply.png'), ['']
        desk.screen.wait(lambda: 'the reply window to look as %s (%s pixels of %s differ)' % (GOLDEN, differ[0], shot),
                         lambda: reply_shows(shot, differ))
        choose(SEND_ITEM)

        out = se.run(home, 'anne', port, se.MAILBOX + ['wait-mail Re: Styled note', 'open-new', 'wait', 'show'])
        author, names, body, runs = se.shown(out, 'mail Re: Styled note')
        header = se.NAMES['anne'] + ' writes:'
        assert author == se.NAMES['bob'] and names == {4: [se.NAMES['anne']]}, (author, names)
        assert body == header + ' plain bold italic red end Thanks', body
        # (start, face) of the runs: the header and the quotation quoted, in the quoted styles
        h = len(header) + 1
        faces = [(start, face) for start, face, _, _, _, _ in runs]
        assert faces == [(0, se.QUOTED), (h + 6, 1 | se.QUOTED), (h + 10, se.QUOTED), (h + 11, 2 | se.QUOTED),
                         (h + 17, se.QUOTED), (h + 18, se.QUOTED), (h + 21, se.QUOTED), (h + 25, 0)], faces
        assert [r for r in runs if r[3] == 255] == [(h + 18, se.QUOTED, 12, 255, 0, 0)], runs
    finally:
        if desk:
            desk.stop()
        s.quit()
    finished(home, 'windows send e2e')


if __name__ == '__main__':
    main()
