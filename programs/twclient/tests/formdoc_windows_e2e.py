"""A form document of the real server, shown on its template and changed in its window.

  formdoc_windows_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with one user. The scripted client makes an account request (a form
document of form 90) on the user's desktop and writes its name field; opened again, the
server names the form and the client chooses the 'TWft' 90 template and reads the field
back. The windowed client on an X server of its own (Xvfb, driven by xdotool) opens the
document from the desktop: its window shows the form's labels and the name. A reason typed
into the form's second field is saved when the window closes (Ctrl+F4), with the window's
placement; the document opened again stands at the same place and shows the reason. Its OK
button fills the user id and password the user left empty with this login's and closes the
window; the scripted client reads all of it back from the server.
"""
import os
import shutil
import subprocess
import sys

from clientlib import LIMIT, PASSWORD, USER, post_office, settings as settings_file  # noqa: E402
from windows_e2e import TITLE, TITLE_COLOUR, FIRST_ROW, WindowedClient, pixel  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
NAME, REASON = 'Erin Evans', 'Needs mail'
# What the server's console says when a session has ended.
SESSION_ENDED = 'Session Ended.'
ROW_HEIGHT = 18
# The reason field of the form, from the form window's title point (the window's content starts
# below its title bar; the field lies at 102..356 x 48..68 of the form).
REASON_AT = (TITLE[0] + 110, TITLE[1] + 70)
# The form's OK button (266..356 x 136..160 of the form) in the first document window (which
# stands 30 pixels in from the frame's first).
OK_AT = (TITLE[0] + 30 + 8 + 311, TITLE[1] + 30 + 22 + 148)


def run_script(home, port, lines, env):
    """Runs the headless client on a script; its output lines, no step failed."""
    settings = settings_file(home, 'doc', port)
    script = os.path.join(home, 'script.txt')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    r = subprocess.run([CLIENT, '--headless', settings, '--script', script], capture_output=True, text=True,
                       timeout=LIMIT * 3, cwd=home, env=env)
    out = r.stdout + r.stderr
    assert r.returncode == 0 and ' failed ' not in out, 'client exit %d:\n%s' % (r.returncode, out)
    return out.splitlines()


def field(lines, fid):
    """The text of field fid (row 0) in the "field ID ROW TYPE VALUE" lines of a show."""
    for line in lines:
        words = line.split(' ', 4)
        if words[0] == 'field' and int(words[1]) == fid and words[2] == '0':
            return words[4] if len(words) > 4 else ''
    return None


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    desk = None
    try:
        desk = WindowedClient(home, SCRATCH)
        env = desk.env
        out = run_script(home, port, ['desktop', 'create-form 90 Request', 'field 1000 text ' + NAME, 'close',
                                      'desktop', 'show', 'open-item Request', 'wait', 'show'], env)
        assert 'form 90 TWft 90' in out, '\n'.join(out)
        assert field(out, 1000) == NAME, '\n'.join(out)
        items = [line.split(' ', 4)[4].split('|')[0] for line in out if line.startswith('item ')]
        row = items.index('Request')

        dark = lambda r, g, b: r < 0x60 and g < 0x60 and b < 0x60  # noqa: E731

        def form_shown(k):
            """The screen once the k-th window shows the form (its labels drawn dark)."""
            desk.window(k, 'form document')
            x0, y0 = TITLE[0] + 30 * k, TITLE[1] + 30 * k + 20
            # the form's contents come from the server after its frame
            return desk.until(lambda screen: sum(1 for y in range(y0, y0 + 60) for x in range(x0, x0 + 200)
                                                 if dark(*pixel(screen, x, y))) > 100,
                              'the labels of the form document')

        def open_request():
            x, y = FIRST_ROW[0], FIRST_ROW[1] + ROW_HEIGHT * row
            desk.screen.run('xdotool', 'mousemove', str(x), str(y), 'click', '--repeat', '2', '--delay', '80', '1')

        settings = settings_file(home, 'w', port)
        desk.login(CLIENT, settings)
        open_request()
        form_shown(1)
        desk.screen.save('formdoc.png')
        # type the reason into its field and close the window: the form is saved
        x, y = REASON_AT[0] + 30, REASON_AT[1] + 30
        desk.screen.run('xdotool', 'mousemove', str(x), str(y), 'click', '1')
        desk.screen.run('xdotool', 'type', '--delay', '40', REASON)
        desk.screen.run('xdotool', 'key', 'Tab')
        desk.screen.save('formdoc-typed.png')
        desk.screen.run('xdotool', 'key', 'ctrl+F4')
        desk.until(lambda screen: pixel(screen, TITLE[0] + 30, TITLE[1] + 30) != TITLE_COLOUR,
                   'the form window to close')
        # opened again, the window stands where it was closed (the server kept its placement) and
        # shows what the server now holds
        open_request()
        form_shown(1)
        desk.screen.save('formdoc-again.png')
        # OK (the form's button at 266..356 x 136..160) fills what the user left empty, the user
        # id and the password of this login, and closes the window, saving them
        desk.screen.run('xdotool', 'mousemove', str(OK_AT[0]), str(OK_AT[1]), 'click', '1')
        desk.until(lambda screen: pixel(screen, TITLE[0] + 30, TITLE[1] + 30) != TITLE_COLOUR,
                   'the form window to close on OK')
        desk.screen.save('formdoc-ok.png')
        desk.stop()
        desk = None
        # the same user logs in again once the server has ended both earlier sessions (the
        # scripted one and the windowed one), as its console says
        s.expect_all(SESSION_ENDED, 2)
        out = run_script(home, port, ['desktop', 'open-item Request', 'wait', 'show'], env)
        assert field(out, 1000) == NAME and field(out, 1001) == REASON, '\n'.join(out)
        assert field(out, 1452) == USER and field(out, 1453) == PASSWORD, '\n'.join(out)
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('form document windows e2e: ok')


if __name__ == '__main__':
    main()
