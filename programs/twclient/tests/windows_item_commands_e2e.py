"""Item commands of the mailbox window in the windowed client on an X server of its own (Xvfb),
driven by xdotool only.

  windows_item_commands_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (the scripted client) writes bob two notes; bob's scripted client reads the first, keeps a
draft to anne and sends her a message. In bob's mailbox window a click selects the first note;
Message > Get Info... shows its record in a box (kept as a picture for review), which Return
closes. Ctrl+A selects all four rows; Get Info then shows a box for each, one after the other.
Message > History on the first note opens its history list in a window of its own. Maximised, the
mailbox shows the draft's status "Unsent" and the sent message's "Sent". Message > Unsend on the
sent message takes it out of anne's mailbox, and its status becomes "Unsent". Message > Unread on
the first note, which bob has read, marks it unread again: the dot before its name is back. A
click on the subject of the one selected note opens an editor over it: Escape keeps the subject;
typed over and Return, the note is renamed, as the server lists it after bob has left. Message >
Save Attachment on anne's note with a file opens it and asks in the save dialog where the file
goes: it arrives there byte for byte. Message > Attach File... on bob's draft opens it to write on
and asks in the open dialog for the file, which the draft holds as the server keeps it.
"""
import os
import sys
import time

import send_e2e as se
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from objects_e2e import ObjectPeer  # noqa: E402
from windows_e2e import FIRST_ROW, TITLE_COLOUR, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MESSAGE_MENU = (186, 41)
HISTORY_ITEM = (200, 406)
GET_INFO_ITEM = (200, 424)
# The mailbox maximised: the Message menu (moved right by the window's own box) and its items, the
# first row, the end of the status column.
MAX_MESSAGE_MENU = (204, 41)
MAX_UNSEND_ITEM = (218, 352)
MAX_UNREAD_ITEM = (218, 442)
MAX_SAVE_ATTACHMENT_ITEM = (218, 228)
MAX_ATTACH_ITEM = (218, 210)
MAX_CHILD_CLOSE = (1003, 40)  # the close box of the maximised window in front
MAX_FIRST_ROW = (300, 139)
MAX_EMPTY = (300, 500)  # below the rows: a click there selects nothing
SUBJECT_CELL = (250, 415)  # the maximised subject column, across
DOUBLE_CLICK = 0.5  # seconds: two clicks further apart are two clicks, not a double click
STATUS_RIGHT = 990
FRAME_TITLE = (500, 19)
ANNES_MAILBOX = 11  # the ObjID of the mailbox a login opens
PLANS = b'Plans for the week: Monday, Tuesday.\n' * 40
# The mailbox window's maximise box.
MAXIMISE = (489, 164)


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    click = bob.click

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

    def max_row(k):
        return (MAX_FIRST_ROW[0], MAX_FIRST_ROW[1] + 18 * k)

    def text_end(screen, k):
        """The rightmost dark pixel of maximised row k in its status column, or 0."""
        y = max_row(k)[1]
        for x in range(STATUS_RIGHT - 2, STATUS_RIGHT - 75, -1):
            if any(max(pixel(screen, x, y + dy)) < 0x60 for dy in range(-5, 5)):
                return x
        return 0

    def dot(screen, k):
        """The unread dot before maximised row k's name: dark pixels in its small square."""
        x, y = 37, max_row(k)[1]
        return sum(1 for dx in range(-3, 4) for dy in range(-3, 4) if max(pixel(screen, x + dx, y + dy)) < 0x60) > 8

    def in_annes_mailbox():
        """Whether anne's mailbox lists the message bob sent, as the independent peer lists it (it
        opens nothing, so nobody reads the message)."""
        anne = ObjectPeer(port)
        try:
            assert anne.login('anne', se.USERS['anne'])[0] == 0
            there = any(name == 'Sent to anne' for _, name, _ in anne.list_items(ANNES_MAILBOX))
            anne.logout()
            assert anne.closed()  # her next login waits for nothing
            return there
        finally:
            anne.close()

    try:
        for subject in ('First note', 'Second note'):
            se.run(home, 'anne', port, se.MAILBOX + ['create ' + subject, 'to bob', 'body text', 'command 152',
                                                     'close'])
        se.run(home, 'bob', port, se.MAILBOX + ['open-item First note', 'wait', 'close'])
        se.run(home, 'bob', port, se.MAILBOX + ['create Kept draft', 'to anne', 'body not yet', 'close'])
        se.run(home, 'bob', port, se.MAILBOX + ['create Sent to anne', 'to anne', 'body gone', 'command 152',
                                                'close'])
        with open(os.path.join(home, 'plans.txt'), 'wb') as f:
            f.write(PLANS)
        se.run(home, 'anne', port, se.MAILBOX + ['create With a file', 'to bob', 'body see the file',
                                                 'attach ' + os.path.join(home, 'plans.txt'), 'command 152', 'close'])
        deadline = time.monotonic() + se.LIMIT
        while not in_annes_mailbox():
            assert time.monotonic() < deadline, 'bob\'s message never reached anne'
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        bob.window(1, 'mailbox')
        bob.until(lambda screen: dark(screen, row(4)), 'three notes, a draft and a sent message')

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
        bob.until(lambda screen: all(inverted(screen, row(k)) for k in range(5)), 'all rows selected')
        bob.screen.save('select-all.png')
        click(MESSAGE_MENU)
        click(GET_INFO_ITEM)
        for n in range(5):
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

        # maximised, the status column shows: the draft's "Unsent" ends further right than "Sent"
        click(MAXIMISE)
        # the rows are drawn one after another: wait for the whole column, not its first row
        screen = bob.until(lambda screen: text_end(screen, 3) > 0 and text_end(screen, 2) > text_end(screen, 3) + 8,
                           'the mailbox maximised, its draft "Unsent" ending right of "Sent"')
        bob.screen.save('status.png')
        unsent_end = text_end(screen, 2)

        # Unsend on the sent message: it leaves anne's mailbox, and its status is "Unsent"
        click(max_row(3))
        click(MAX_MESSAGE_MENU)
        click(MAX_UNSEND_ITEM)
        click(MAX_EMPTY)
        bob.until(lambda screen: not inverted(screen, max_row(3)) and text_end(screen, 3) == unsent_end,
                  'the sent message unsent')
        bob.screen.save('unsent.png')
        deadline = time.monotonic() + se.LIMIT
        while in_annes_mailbox():
            assert time.monotonic() < deadline, 'the message stayed in anne\'s mailbox'

        # the first note, read, is marked unread again
        screen = bob.until(lambda screen: not inverted(screen, max_row(0)), 'the first note not selected')
        assert not dot(screen, 0) and dot(screen, 1), 'the first note read, the second not'
        click(max_row(0))
        click(MAX_MESSAGE_MENU)
        click(MAX_UNREAD_ITEM)
        click(MAX_EMPTY)
        bob.until(lambda screen: not inverted(screen, max_row(0)) and dot(screen, 0), 'the first note unread again')
        bob.screen.save('unread-again.png')

        # rename in place: a click on the subject of the one selected note opens the editor
        def cell(screen, k):
            y = max_row(k)[1]
            return [screen[((y + dy) * 1024 + SUBJECT_CELL[0]) * 3:((y + dy) * 1024 + SUBJECT_CELL[1]) * 3]
                    for dy in range(-6, 7)]

        last_click = [0.0]

        def edit_subject(k, keys, selected):
            """Selects note k unless it is, clicks its subject, types keys into the editor: the
            subject cell as it was before."""
            if not selected:
                last_click[0] = time.monotonic()
                click(max_row(k))
            before = cell(bob.until(lambda screen: inverted(screen, max_row(k)), 'note %d selected' % k), k)
            # the click on the subject is a click of its own, not the second of a double click
            time.sleep(max(0.0, last_click[0] + 2 * DOUBLE_CLICK - time.monotonic()))
            last_click[0] = time.monotonic()
            click(max_row(k))
            bob.until(lambda screen: not inverted(screen, max_row(k)), 'the editor over the subject')
            bob.screen.run('xdotool', *keys)
            return before

        before = edit_subject(1, ['type', '--delay', '40', 'Not this'], False)
        bob.screen.save('renaming.png')
        bob.screen.run('xdotool', 'key', 'Escape')
        screen = bob.until(lambda screen: inverted(screen, max_row(1)), 'the editor gone')
        assert cell(screen, 1) == before, 'Escape keeps the subject'
        before = edit_subject(1, ['type', '--delay', '40', 'Renamed note'], True)
        bob.screen.run('xdotool', 'key', 'Return')
        bob.until(lambda screen: inverted(screen, max_row(1)) and cell(screen, 1) != before, 'the note renamed')
        bob.screen.save('renamed.png')

        def windows(name):
            return bob.windows('^%s$' % name)

        def dialog(name, shown):
            def probe():
                bob.alive()
                return bool(windows(name)) == shown
            bob.screen.wait('the %s dialog %s' % (name, 'shown' if shown else 'gone'), probe)

        # Save Attachment on anne's note with a file: the save dialog asks where it goes
        click(MAX_EMPTY)
        click(max_row(4))
        bob.until(lambda screen: inverted(screen, max_row(4)), 'the note with a file selected')
        click(MAX_MESSAGE_MENU)
        bob.screen.save('message-menu.png')
        click(MAX_SAVE_ATTACHMENT_ITEM)
        dialog('Save As', True)
        saved = os.path.join(home, 'bob-saved')
        os.makedirs(saved)
        bob.screen.run('xdotool', 'type', '--delay', '25', saved)
        bob.screen.run('xdotool', 'key', 'Return')
        bob.screen.save('save-dialog.png')
        bob.screen.run('xdotool', 'key', 'Return')
        dialog('Save As', False)
        target = os.path.join(saved, 'plans.txt')

        def saved_whole():
            bob.alive()
            return os.path.exists(target) and open(target, 'rb').read() == PLANS
        bob.screen.wait('the file saved byte for byte', saved_whole)
        bob.screen.save('saved.png')

        # Attach File... on bob's draft: it opens to write on, and the open dialog asks for the file
        click(MAX_CHILD_CLOSE)
        bob.until(lambda screen: dark(screen, (MAX_FIRST_ROW[0], max_row(4)[1])), 'the mailbox again')
        click(max_row(2))
        bob.until(lambda screen: inverted(screen, max_row(2)), 'the draft selected')
        click(MAX_MESSAGE_MENU)
        click(MAX_ATTACH_ITEM)
        dialog('Open', True)
        bob.screen.save('open-dialog.png')
        bob.screen.run('xdotool', 'type', '--delay', '25', os.path.join(home, 'plans.txt'))
        bob.screen.run('xdotool', 'key', 'Return')
        dialog('Open', False)

        # Attach File is greyed while the file goes up: the user opens the menu until it is not
        def attach_enabled():
            bob.alive()
            click(MAX_MESSAGE_MENU)
            screen = bob.screen.root()
            bob.screen.run('xdotool', 'key', 'Escape')
            x0, y0 = MAX_ATTACH_ITEM
            return sum(1 for x in range(x0 - 30, x0 + 50) for y in range(y0 - 6, y0 + 6)
                       if max(pixel(screen, x, y)) < 0x40) > 20
        bob.screen.wait('the upload of the file ended', attach_enabled)
        bob.screen.save('attached.png')
        bob.stop()
        bob = None
        # as the server lists bob's mailbox once he has left
        peer = ObjectPeer(port)
        try:
            assert peer.login('bob', se.USERS['bob'])[0] == 0
            names = [name for _, name, _ in peer.list_items(ANNES_MAILBOX)]
            assert 'Renamed note' in names and 'Second note' not in names, names
            peer.logout()
            assert peer.closed()
        finally:
            peer.close()
        # the draft holds the file as the server keeps it
        copy = os.path.join(home, 'draft-copy.txt')
        out = se.run(home, 'bob', port, se.MAILBOX + ['open-item Kept draft', 'wait', 'save-attachment 0 ' + copy])
        assert 'saved 0' in out and open(copy, 'rb').read() == PLANS, out
    finally:
        if bob:
            bob.stop()
        s.quit()
    finished(home, 'windows item commands e2e')


if __name__ == '__main__':
    main()
