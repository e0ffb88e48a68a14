"""The client's login dialog on an X server of its own (Xvfb), driven by xdotool.

  login_dialog_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with a user added by the console's BATCH; the server runs in
a pseudo-terminal on a free TCP port. The client starts in its window with a
settings file that names the connection document but no user: the login dialog
opens. xdotool types the user id and the password; a screenshot of the dialog
(xwd, read back by ImageMagick) is kept as login_dialog.png in the scratch
folder. Return logs in: the dialog closes and the user's profile records the
login.
"""
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'twspra', 'tests'))
SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
sys.argv = sys.argv[:1] + [SERVER, MAKER, CLIENT, SCRATCH]
from clientlib import post_office  # noqa: E402
from login_e2e import PROF_LAST_LOGIN, user_homes  # noqa: E402
import xscreen  # noqa: E402

LIMIT = 30.0


def last_login(home):
    """The latest last login of the users' profiles (0 when nobody logged in)."""
    found = 0
    for leaf in user_homes(home):
        with open(os.path.join(leaf, 'ENProf'), 'rb') as f:
            found = max(found, struct.unpack_from('<I', f.read(), PROF_LAST_LOGIN)[0])
    return found


def main():
    home, s, port = post_office(SCRATCH, MAKER, admin_password='Adm1n')
    screen = client = None
    try:
        with open(os.path.join(home, 'dialog.twp'), 'w') as f:
            f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n' % port)
        settings = os.path.join(home, 'dialog.tws')
        with open(settings, 'w') as f:
            f.write('CONNVIA "dialog.twp"\n')
        screen = xscreen.Screen(SCRATCH, dict(os.environ, TW_HOME=home), LIMIT)
        env, wait_for = screen.env, screen.wait

        def run(*args):
            return subprocess.run(list(args), env=env, capture_output=True, timeout=LIMIT).stdout

        def dialog():
            out = run('xdotool', 'search', '--onlyvisible', '--name', '^Log In$').split()
            return out[0].decode() if out else None

        client = subprocess.Popen([CLIENT, settings], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = wait_for('the login dialog', dialog)
        # The user id field has the focus; Tab moves to the password. The screenshot shows the
        # dialog filled in, before Log In.
        run('xdotool', 'type', '--window', wid, '--delay', '20', 'erin')
        run('xdotool', 'key', '--window', wid, 'Tab')
        run('xdotool', 'type', '--window', wid, '--delay', '20', 'Pw123')
        shot = os.path.join(SCRATCH, 'login_dialog.png')

        def painted():
            """The screenshot's width, height and colours once the dialog shows more than its
            background (the client paints after the typed keys are handled)."""
            xwd = subprocess.run(['xwd', '-silent', '-id', wid], env=env, capture_output=True,
                                 timeout=LIMIT).stdout
            subprocess.run(['convert', 'xwd:-', shot], input=xwd, check=True, timeout=LIMIT)
            size = subprocess.run(['identify', '-format', '%w %h %k', shot], capture_output=True, text=True,
                                  check=True).stdout.split()
            return size if int(size[2]) > 2 else None

        size = wait_for('the dialog painted', painted)
        assert int(size[0]) > 200 and int(size[1]) > 100, size
        assert last_login(home) == 0
        # Return is Log In: the dialog closes once the client is logged in, and the server
        # has recorded the user's login.
        run('xdotool', 'key', '--window', wid, 'Return')
        wait_for('the dialog to close', lambda: dialog() is None)
        wait_for('the login in the user\'s profile', lambda: last_login(home) != 0)
        assert client.poll() is None, 'the client ended'
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait(timeout=LIMIT)
        s.quit()
        if screen:
            screen.stop()
    shutil.rmtree(home, ignore_errors=True)
    print('login dialog: typed in, logged in, closed')


if __name__ == '__main__':
    main()
