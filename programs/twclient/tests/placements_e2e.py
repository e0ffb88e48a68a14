"""The client's windows open where they were: placements survive a restart.

  placements_e2e.py <twclient> <scratch folder>

The windowed client starts on an X server of its own (Xvfb) with no settings file: its frame
shows. The frame is resized from outside (xdotool, as a window manager would), the client is
ended with Alt+F4, and TWCLIENT.INI then holds the frame's placement in "WindowPlacements".
Started again, the frame opens at the size it was given.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
import xscreen  # noqa: E402

CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:3])
LIMIT = 30.0
WIDTH, HEIGHT = 700, 500


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    home = os.path.join(SCRATCH, 'home')
    os.makedirs(home)
    screen = xscreen.Screen(SCRATCH, dict(os.environ, TW_HOME=home, HOME=home), LIMIT)
    client = None
    log = os.path.join(home, 'client.log')

    def start():
        with open(log, 'a') as out:
            return subprocess.Popen([CLIENT], cwd=home, env=screen.env, stdout=out, stderr=subprocess.STDOUT)

    def frame():
        if client.poll() is not None:
            with open(log) as f:
                raise AssertionError('the client ended (%d):\n%s' % (client.returncode, f.read()[-3000:]))
        out = screen.run('xdotool', 'search', '--onlyvisible', '--name', '^Tarnwick$').split()
        return out[0] if out else None

    def size(wid):
        geometry = screen.run('xdotool', 'getwindowgeometry', wid)
        w, h = geometry.split('Geometry:')[1].split()[0].split('x')
        return int(w), int(h)

    try:
        client = start()
        wid = screen.wait('the frame', frame)
        assert size(wid) != (WIDTH, HEIGHT), size(wid)
        screen.run('xdotool', 'windowsize', wid, str(WIDTH), str(HEIGHT))
        screen.wait('the frame at %dx%d' % (WIDTH, HEIGHT), lambda: size(wid) == (WIDTH, HEIGHT))
        # the client hears of the new size before it is asked to end: its next paint shows it
        screen.run('xdotool', 'mousemove', '--window', wid, '200', '200')
        screen.run('xdotool', 'windowfocus', '--sync', wid, 'key', 'alt+F4')
        try:
            code = client.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            screen.save('root.png')
            raise AssertionError('the client did not end on Alt+F4; the screen is in root.png')
        assert code == 0, code
        with open(os.path.join(home, 'TWCLIENT.INI'), encoding='cp1252') as f:
            ini = f.read()
        assert '[WindowPlacements]' in ini and 'Placement1=32000,' in ini, ini

        client = start()
        wid = screen.wait('the frame again', frame)
        screen.wait('the frame at its saved size %dx%d' % (WIDTH, HEIGHT), lambda: size(wid) == (WIDTH, HEIGHT))
        screen.run('xdotool', 'windowfocus', '--sync', wid, 'key', 'alt+F4')
        assert client.wait(timeout=LIMIT) == 0
        client = None
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait()
        screen.stop()
    print('placements: the frame reopened at the size it had')


if __name__ == '__main__':
    main()
