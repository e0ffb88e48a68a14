"""The windows of the server's lists in the windowed client, on an X server of its own (Xvfb).

  list_windows_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office; the administrator's mailbox holds a note (written by the scripted
client, which also gives erin rights on that mailbox). The windowed client logs in as the administrator with a script that opens, one
after the other, the users online, the directory, the session list, the mailbox's access
list, the mailbox and the note's history; the test lets each step go once the window before
it is on the screen, captured with ImageMagick's import; then the Server menu, clicked with
xdotool, removes erin from the access list and adds her again through its dialog, and
opens the users online once more. Each list window shows its rows; the screens stay
in the scratch folder for review.
"""
import os
import shutil
import subprocess
import sys

from clientlib import LIMIT, settings  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from windows_e2e import TITLE, WindowedClient  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = ['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""']
# The Server menu's title in the menu bar and its first entry (Who Is Online) below it.
SERVER_MENU = (262, 41)
WHO_ENTRY = (305, 59)
ADD_ENTRY = (305, 148)
REMOVE_ENTRY = (305, 166)
# A window's first row, from its title bar.
FIRST_ROW = (30, 22)
# The windows in the order they open (the desktop first, at login), with the script's step.
STEPS = [('desktop', None), ('users-online', 'who'), ('directory', 'directory'), ('sessions', 'sessions'),
         ('access-list', 'desktop\nacl MailBox'), ('mailbox', 'desktop\nopen-item MailBox\nwait'), ('history', 'history Note')]


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    desk = None
    try:
        tws = settings(home, 'admin', s.port, user='ADMIN', password=admin_password)
        env = dict(os.environ, TW_HOME=home)
        note = os.path.join(home, 'note.txt')
        with open(note, 'w') as f:
            f.write('desktop\nwait\nacl MailBox\nacl-add erin 1DF64\n'
                    'desktop\nopen-item MailBox\nwait\ncreate Note\nbody a *short* note\nclose\n')
        r = subprocess.run([CLIENT, '--headless', tws, '--script', note], capture_output=True, text=True,
                           timeout=LIMIT * 3, cwd=home, env=env)
        assert r.returncode == 0 and 'body written' in r.stdout, r.stdout + r.stderr

        go = [os.path.join(home, 'go%d' % k) for k in range(len(STEPS))]
        lines = ['desktop', 'wait']
        for k, (_, step) in enumerate(STEPS[1:], 1):
            lines += ['wait-file ' + go[k], step]
        script = os.path.join(home, 'windows.txt')
        with open(script, 'w') as f:
            f.write('\n'.join(lines) + '\n')

        desk = WindowedClient(home, SCRATCH)
        desk.start(CLIENT, tws, '--script', script)
        screens = desk.screen

        def dark_rows(screen, k, width=430, height=280):
            """Dark pixels of the k-th window below its title bar."""
            x0, y0 = TITLE[0] - 20 + 30 * k, TITLE[1] + 15 + 30 * k
            n = 0
            for y in range(height):
                row = screen[((y0 + y) * 1024 + x0) * 3:((y0 + y) * 1024 + x0 + width) * 3]
                n += sum(1 for i in range(0, len(row) - 2, 3) if row[i] < 0x60 and row[i + 1] < 0x60 and row[i + 2] < 0x60)
            return n

        run = screens.run

        def click(x, y):
            run('xdotool', 'mousemove', str(x), str(y), 'click', '1')

        def edit_access_list(k):
            """In the access list in front: erin's entry selected and removed, then added again
            through the entry dialog."""
            full = dark_rows(screens.root(), k)
            click(TITLE[0] + FIRST_ROW[0] + 30 * k, TITLE[1] + FIRST_ROW[1] + 30 * k)
            click(*SERVER_MENU)
            click(*REMOVE_ENTRY)
            desk.until(lambda screen: dark_rows(screen, k) < full - 50, 'the entry to go')
            screens.save('access-list-emptied.png')
            click(*SERVER_MENU)
            click(*ADD_ENTRY)
            dialog = []
            screens.wait('the entry dialog', lambda: dialog.extend(run('xdotool', 'search', '--onlyvisible', '--name',
                                                                       '^Access List Entry$').split()) or dialog)
            wid = dialog[0]
            run('xdotool', 'type', '--window', wid, '--delay', '20', 'erin')
            run('xdotool', 'key', '--window', wid, 'Return')
            desk.until(lambda screen: dark_rows(screen, k) >= full - 10, 'the entry to come back')
            screens.save('access-list-again.png')

        for k, (name, _) in enumerate(STEPS):
            desk.window(k, name)
            # the rows come from the server after the window's frame
            desk.until(lambda screen: dark_rows(screen, k) > 50, 'the rows of the %s window' % name)
            screens.save(name + '.png')
            if name == 'access-list':
                edit_access_list(k)
            if k + 1 < len(STEPS):
                open(go[k + 1], 'w').close()
        # The Server menu opens the same lists: its first entry, the users online, in a window of
        # its own after the others.
        click(*SERVER_MENU)
        click(*WHO_ENTRY)
        k = len(STEPS)
        desk.window(k, 'users online from the menu')
        desk.until(lambda screen: dark_rows(screen, k) > 50, 'the rows of the users online from the menu')
        screens.save('menu-users.png')
        with open(os.path.join(home, 'client.log')) as f:
            said = f.read()
        for title in ('list Users Online 1', 'list Directory 2', 'list Access List 1', 'list History'):
            assert title in said, said
        assert 'list Sessions' in said and 'failed' not in said, said
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('list windows: ok')


if __name__ == '__main__':
    main()
