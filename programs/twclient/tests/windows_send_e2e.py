"""A reply written in the windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_send_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob's windowed client opens his mailbox by double clicks; anne (the scripted client) sends him a
message with bold, italic and red words, which the open mailbox window lists. bob opens the
message by a double click, chooses Reply with Quote from the
Message menu, types his answer into the new message's window and chooses Send. anne's scripted
client then reads the reply: the quotation of her words in their styles, and bob's answer. The
screens are captured with ImageMagick's import and kept in the scratch folder; the reply window
is compared with its reviewed picture.
"""
import os
import shutil
import subprocess
import sys
import time

import send_e2e as se
from windows_e2e import FIRST_ROW, pixel, root, start_xvfb, stop_all, wait_window

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# The Message menu's title in the menu bar, and its items.
MESSAGE_MENU = (186, 41)
SEND_ITEM = (186, 59)
REPLY_QUOTE_ITEM = (233, 121)
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'client', 'tests', 'data',
                      'reply-window.png')
# The reply window (the fourth object window) on the screen, from its title bar down.
REPLY_AREA = '448x328+136+212'


def main():
    home, s, port = se.post_office()
    xvfb, display = start_xvfb()
    client = None
    env = dict(os.environ, TW_HOME=home, DISPLAY=display)

    def run(*args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT, env=env).stdout

    def window(k, what):
        return wait_window(env, client, home, SCRATCH, k, what)

    def click(point, times=1):
        run('xdotool', 'mousemove', str(point[0]), str(point[1]), 'click', '--repeat', str(times), '--delay', '80', '1')

    def choose(item):
        """Opens the Message menu and chooses the item."""
        click(MESSAGE_MENU)
        click(item)

    def first_row_shows(k):
        """Waits until the k-th window's first row holds text."""
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k
        deadline = time.monotonic() + LIMIT
        while True:
            screen = root(env)
            dark = sum(1 for dx in range(0, 200) for dy in range(-5, 6)
                       if max(pixel(screen, x + dx, y + dy)) < 0x60)
            if dark > 20:
                return
            assert time.monotonic() < deadline, 'the new mail did not show in the mailbox window'
            time.sleep(0.05)

    try:
        log = open(os.path.join(home, 'client.log'), 'w')
        client = subprocess.Popen([CLIENT, se.settings(home, 'bob', port)], cwd=home, env=env, stdout=log,
                                  stderr=subprocess.STDOUT)
        window(0, 'desktop')
        click(FIRST_ROW, 2)
        window(1, 'mailbox')
        # the mail comes while bob's mailbox is open: the window lists it
        se.run(home, 'anne', port, se.MAILBOX + ['create Styled note', 'to bob', 'body plain *bold* /italic/ #red# end',
                                                 'command 152', 'close'])
        first_row_shows(1)
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'new-mail.png')], timeout=LIMIT, env=env)
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        window(2, 'message')
        choose(REPLY_QUOTE_ITEM)
        window(3, 'reply')
        run('xdotool', 'type', '--delay', '30', 'Thanks')
        # the screens stay in the scratch folder for review
        shot = os.path.join(SCRATCH, 'reply.png')
        deadline = time.monotonic() + LIMIT
        while True:
            subprocess.run(['import', '-window', 'root', '-crop', REPLY_AREA, '+repage', shot], check=True,
                           timeout=LIMIT, env=env)
            # the caret may blink: a few pixels may differ from the reviewed picture
            r = subprocess.run(['compare', '-metric', 'AE', GOLDEN, shot, 'null:'], capture_output=True, text=True,
                               timeout=LIMIT, env=env)
            differ = r.stderr.strip() or r.stdout.strip()
            if differ.isdigit() and int(differ) < 40:
                break
            assert time.monotonic() < deadline, '%s pixels of %s differ from %s' % (differ, shot, GOLDEN)
            time.sleep(0.1)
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
        stop_all(client, xvfb, s)
    shutil.rmtree(home, ignore_errors=True)
    print('windows send e2e: ok')


if __name__ == '__main__':
    main()
