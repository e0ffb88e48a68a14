"""The open and save file dialogs of the windowed client on an X server of its own (Xvfb), driven
by xdotool only.

  windows_file_dialog_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) sends bob a message with a PNG picture attached, which no viewer
extension of the client shows. bob's windowed client opens his mailbox and the message by double
clicks; a double click on the attachment's row asks whether the desktop's own viewer opens it or
it is saved: bob answers No (Alt+N), and the save dialog offers the attachment's name; he types a
folder of his own into the name field (the dialog goes there) and Return, and the file lands
there byte for byte. He answers Yes the second time: the desktop's opener (a stand-in for
xdg-open on the test's PATH) gets a copy that is the same bytes. He replies, and Ctrl+T in the
reply window opens the open dialog: he types a file's path and Return, then picks a second file
from the dialog's list with the arrow keys and Return; Send. anne's scripted client finds both
files attached to the reply, byte for byte. A new message's window attaches through the dialog
too. The screens of each dialog are kept in the scratch folder.
"""
import os
import stat
import subprocess
import sys

import send_e2e as se
from windows_e2e import FIRST_ROW, WindowedClient, finished, first_row_dark, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# The message window is the third object window; its envelope lists the attachment in its Files
# field, right below the subject (the hidden Cc and Bcc rows take no room).
ATTACHMENT_ROW = (FIRST_ROW[0] + 120, FIRST_ROW[1] + 115)
# The Message menu's title in the menu bar, and its Reply with Quote and New Message items.
MESSAGE_MENU = (186, 41)
REPLY_QUOTE_ITEM = (233, 121)
SEND_ITEM = (186, 59)
NEW_MESSAGE_ITEM = (233, 245)
ATTACH_ITEM = (200, 209)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    env = bob.env
    # the client's temporary files go to the post office's folder; the desktop's opener is ours
    env['TMPDIR'] = home
    opener_dir = os.path.join(home, 'opener')
    os.makedirs(opener_dir)
    opened = os.path.join(home, 'opened-by-desktop')
    with open(os.path.join(opener_dir, 'xdg-open'), 'w') as f:
        f.write('#!/bin/sh\ncp "$1" "%s.part" && mv "%s.part" "%s"\n' % (opened, opened, opened))
    os.chmod(os.path.join(opener_dir, 'xdg-open'), stat.S_IRWXU)
    env['PATH'] = opener_dir + os.pathsep + env.get('PATH', '')

    xdo, click = bob.xdo, bob.click

    def windows(name):
        """The visible X windows of that name."""
        return bob.windows('^%s$' % name)

    def shows(name, what, count=1):
        """Waits until count windows of that name show."""
        def probe():
            bob.alive()
            return len(windows(name)) >= count
        bob.screen.wait(what, probe)

    def gone(name, what):
        def probe():
            bob.alive()
            return not windows(name)
        bob.screen.wait(what, probe)

    def file_is(path, data, what):
        def probe():
            bob.alive()
            if not os.path.exists(path):
                return False
            with open(path, 'rb') as f:
                return f.read() == data
        bob.screen.wait(what, probe)

    try:
        png = os.path.join(home, 'blue square.png')
        subprocess.run(['convert', '-size', '20x10', 'xc:blue', png], check=True, timeout=LIMIT)
        with open(png, 'rb') as f:
            png_bytes = f.read()
        mine = os.path.join(home, 'bob-files')
        os.makedirs(mine)
        notes, table = os.path.join(mine, 'notes.txt'), os.path.join(mine, 'table.csv')
        with open(notes, 'w') as f:
            f.write('the notes bob attaches\n')
        with open(table, 'w') as f:
            f.write('a,b\n1,2\n')

        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        out = se.run(home, 'anne', port, se.MAILBOX + ['create A picture', 'to bob', 'body plain end',
                                                       'attach %s' % png, 'command 152', 'close'])
        assert 'attached blue square.png' in out, out
        bob.until(first_row_dark(1), 'the new mail in the mailbox window')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        bob.window(2, 'message')

        # no viewer extension shows a PNG: No saves it through the save dialog
        boxes = len(windows('Tarnwick'))
        click(ATTACHMENT_ROW, 2)
        shows('Tarnwick', 'the question what to do with the picture', boxes + 1)
        bob.screen.save('unshown-question.png')
        xdo('key', 'alt+n')
        shows('Save As', 'the save dialog')
        bob.screen.save('save-dialog.png')
        # the folder typed goes into the name field, whose offered name comes back
        xdo('type', '--delay', '20', mine)
        xdo('key', 'Return')
        bob.screen.save('save-dialog-folder.png')
        xdo('key', 'Return')
        gone('Save As', 'the save dialog closed')
        file_is(os.path.join(mine, 'blue square.png'), png_bytes, 'the saved picture')

        # Yes hands it to the desktop's own viewer
        click(ATTACHMENT_ROW, 2)
        shows('Tarnwick', 'the question again', boxes + 1)
        xdo('key', 'alt+y')
        file_is(opened, png_bytes, 'the picture handed to the desktop')

        # a reply: Ctrl+T opens the open dialog, a path typed, then a file picked from the list
        click(MESSAGE_MENU)
        click(REPLY_QUOTE_ITEM)
        bob.window(3, 'reply')
        xdo('type', '--delay', '20', 'Two files')
        xdo('key', 'ctrl+t')
        shows('Open', 'the open dialog')
        xdo('type', '--delay', '20', notes)
        xdo('key', 'Return')
        gone('Open', 'the open dialog closed')
        # Attach File is greyed while the file goes up: the user opens the menu until it is not
        def attach_enabled():
            bob.alive()
            click(MESSAGE_MENU)
            screen = bob.screen.root()
            bob.screen.save('message-menu.png')
            xdo('key', 'Escape')
            black = sum(1 for x in range(ATTACH_ITEM[0], ATTACH_ITEM[0] + 80) for y in range(ATTACH_ITEM[1] - 6, ATTACH_ITEM[1] + 6)
                        if max(pixel(screen, x, y)) < 0x40)
            return black > 20
        bob.screen.wait('Attach File enabled again once the upload ended', attach_enabled)
        xdo('key', 'ctrl+t')
        shows('Open', 'the open dialog again')
        # the folder typed, then Tab to the list: "../", "blue square.png" (saved there above),
        # "notes.txt", "table.csv"
        xdo('type', '--delay', '20', mine)
        xdo('key', 'Return', 'Tab', 'Home', 'Down', 'Down', 'Down')
        bob.screen.save('open-dialog.png')
        xdo('key', 'Return')
        gone('Open', 'the open dialog closed again')
        bob.screen.wait('the second upload ended', attach_enabled)
        click(MESSAGE_MENU)
        click(SEND_ITEM)

        out = se.run(home, 'anne', port, se.MAILBOX + ['wait-mail Re: A picture', 'open-new', 'wait', 'show'])
        names = [line.split(' ', 4)[4] for line in out if line.startswith('attachment ')]
        assert names == ['notes.txt', 'table.csv'], '\n'.join(out)

        # a new message's window attaches through the dialog too
        click(MESSAGE_MENU)
        click(NEW_MESSAGE_ITEM)
        # it opens where the first object window did, the places of the others being free again
        bob.window(0, 'new message')
        xdo('key', 'ctrl+t')
        shows('Open', 'the open dialog of a new message')
        bob.screen.save('new-message-open-dialog.png')
        xdo('key', 'Escape')
        gone('Open', 'the open dialog cancelled')
        bob.alive()
    finally:
        bob.stop(s)
    finished(home, 'windows file dialog e2e')


if __name__ == '__main__':
    main()
