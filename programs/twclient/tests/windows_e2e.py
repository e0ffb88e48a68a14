"""The windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with one user whose mailbox holds a message with a bold, italic and
red body (written by the scripted client). The windowed client, started with a settings
file, logs in and shows the desktop in a window inside its frame; a double click on its
mailbox row opens the mailbox window, a double click on the message's row opens the message
window. The screen is captured with ImageMagick's import: the desktop and the mailbox show
their rows, the message shows its red word in red.
"""
import os
import select
import shutil
import subprocess
import sys
import time

from clientlib import LIMIT, post_office, settings as settings_file  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
# The first object window's title bar and first row on the screen: the frame fills the screen
# and places object windows at (40, 40) of its client area, each next one 30 pixels on; the
# client area starts below the menu bar and the main toolbar (54 pixels high). The item list's
# first row lies below its row of column heads, in the name column.
TOOLBAR = 54
TITLE = (70, 80 + TOOLBAR)
TITLE_COLOUR = (0, 0, 128)
FIRST_ROW = (100, 126 + TOOLBAR)


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24', '-nolisten', 'tcp',
                             '-noreset'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b''
    deadline = time.monotonic() + LIMIT
    while not number.endswith(b'\n'):
        ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
        assert ready, 'Xvfb did not say its display number'
        chunk = os.read(r, 16)
        assert chunk, 'Xvfb ended'
        number += chunk
    os.close(r)
    return xvfb, ':' + number.decode().strip()


def root(env):
    """The screen as RGB bytes, 1024 pixels a row."""
    return subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], check=True, capture_output=True,
                          timeout=LIMIT, env=env).stdout


def pixel(rgb, x, y):
    i = (y * 1024 + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def wait_window(env, client, home, scratch, k, what):
    """Waits until the k-th object window's title bar shows (the windows are staggered by 30
    pixels inside the frame's client area); the screen then. Fails loudly when the client ends
    or the cap passes, the screen kept in root.png."""
    x, y = TITLE[0] + 30 * k, TITLE[1] + 30 * k
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if client.poll() is not None:
            with open(os.path.join(home, 'client.log')) as f:
                raise AssertionError('the client ended (%d):\n%s' % (client.returncode, f.read()[-3000:]))
        screen = root(env)
        if pixel(screen, x, y) == TITLE_COLOUR:
            return screen
        time.sleep(0.05)
    subprocess.run(['import', '-window', 'root', os.path.join(scratch, 'root.png')], timeout=LIMIT, env=env)
    raise AssertionError('waited for the %s window; the screen is in root.png' % what)


def stop_all(client, xvfb, server):
    """Stops the windowed client, the X server and the messaging server."""
    if client:
        # the windowed client ends by its menu only: stopped outright, its link just drops
        client.kill()
        client.wait()
    xvfb.terminate()
    xvfb.wait()
    server.quit()


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    xvfb, display = start_xvfb()
    client = None
    env = dict(os.environ, TW_HOME=home, DISPLAY=display)

    def run(*args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT, env=env).stdout

    def window(k, what):
        return wait_window(env, client, home, SCRATCH, k, what)

    def double_click_first_row(k):
        x, y = FIRST_ROW[0] + 30 * k, FIRST_ROW[1] + 30 * k
        run('xdotool', 'mousemove', str(x), str(y), 'click', '--repeat', '2', '--delay', '80', '1')

    def inside(screen, k, width=440, height=290):
        """The k-th window's pixels, from its title bar down."""
        x0, y0 = TITLE[0] - 20 + 30 * k, TITLE[1] - 10 + 30 * k
        rows = [screen[((y0 + y) * 1024 + x0) * 3:((y0 + y) * 1024 + x0 + width) * 3] for y in range(height)]
        return b''.join(rows)

    def count(rgb, pick):
        return sum(1 for i in range(0, len(rgb) - 2, 3) if pick(rgb[i], rgb[i + 1], rgb[i + 2]))

    try:
        settings = settings_file(home, 'w', port)
        script = os.path.join(home, 'make.txt')
        with open(script, 'w') as f:
            f.write('desktop\nopen-item MailBox\nwait\ncreate Styled note\nbody plain *bold* /italic/ #red# end\n')
        r = subprocess.run([CLIENT, '--headless', settings, '--script', script], capture_output=True, text=True,
                           timeout=LIMIT * 3, cwd=home, env=env)
        assert r.returncode == 0 and 'body written' in r.stdout, r.stdout + r.stderr
        # the server answers logins again once that session has ended
        r = subprocess.run([CLIENT, '--headless', settings], capture_output=True, text=True, timeout=LIMIT * 3,
                           cwd=home, env=env)
        assert r.returncode == 0 and 'logged off' in r.stdout, r.stdout + r.stderr

        log = open(os.path.join(home, 'client.log'), 'w')
        client = subprocess.Popen([CLIENT, settings], cwd=home, env=env, stdout=log, stderr=subprocess.STDOUT)
        dark = lambda r, g, b: r < 0x60 and g < 0x60 and b < 0x60  # noqa: E731
        screen = window(0, 'desktop')
        # the screens stay in the scratch folder for review
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'desktop.png')], timeout=LIMIT, env=env)
        assert count(inside(screen, 0), dark) > 50, 'the desktop shows no rows'
        double_click_first_row(0)
        screen = window(1, 'mailbox')
        assert count(inside(screen, 1), dark) > 50, 'the mailbox shows no rows'
        double_click_first_row(1)
        screen = window(2, 'message')
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'message.png')], timeout=LIMIT, env=env)
        red = count(inside(screen, 2), lambda r, g, b: r > 0xC0 and g < 0x50 and b < 0x50)
        assert red > 15, 'the message shows %d red pixels' % red
    finally:
        stop_all(client, xvfb, s)
    shutil.rmtree(home, ignore_errors=True)
    print('windows e2e: ok')


if __name__ == '__main__':
    main()
