"""The server with its console in a window, on an X server of its own (Xvfb).

  window_console_e2e.py <twspra> <twpomake> <scratch folder>

Starts Xvfb on the display number it picks, makes a post office, starts the
server without a terminal so that it opens its console window, types a
command with xdotool, selects the window's text with the mouse and copies it
with the right button (read back with xclip), pastes a command from the
clipboard with Shift+Insert, and shuts the server down through its File menu.
"""
import os
import shutil
import subprocess
import sys

import xscreen

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'testsupport', 'python'))
import serverenv  # noqa: E402

SERVER, MAKER, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:4])
LIMIT = 30.0  # seconds a step may take at most before the test gives up
LAST = ['']  # the window's text as last copied


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    home = os.path.join(SCRATCH, 'home')
    os.makedirs(home)
    if subprocess.call([MAKER, home], stdout=subprocess.DEVNULL) != 0:
        fail('post office not made')
    screen = xscreen.Screen(SCRATCH, dict(os.environ, TW_HOME=home), LIMIT)
    env = screen.env
    server = None

    def wait_for(what, probe):
        return xscreen.wait_for(what, probe, LIMIT, lambda: screen.save('root.png') or
                                'the screen is in root.png; the window showed:\n' + LAST[0])

    try:
        server = subprocess.Popen([SERVER], cwd=home, env=serverenv.server_env(home, env), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        run = screen.run

        def window():
            out = run('xdotool', 'search', '--name', 'Tarnwick').split()
            return out[0] if out else None

        wid = wait_for('the console window', window)

        def geometry():
            pos = run('xdotool', 'getwindowgeometry', wid)
            left, top = pos.split('Position:')[1].split('(')[0].strip().split(',')
            return int(left), int(top)

        def screen_text():
            # Drag over the whole client area, then the right button copies the selection.
            left, top = geometry()
            run('xdotool', 'mousemove', str(left + 6), str(top + 48), 'mousedown', '1', 'mousemove',
                str(left + 900), str(top + 700), 'mouseup', '1', 'click', '3')
            LAST[0] = run('xclip', '-selection', 'clipboard', '-o')
            return LAST[0]

        wait_for('the start-up line', lambda: 'started.' in screen_text())
        left, top = geometry()
        run('xdotool', 'mousemove', str(left + 300), str(top + 300))
        run('xdotool', 'type', '--delay', '20', 'WRITELN hello from the window')
        run('xdotool', 'key', 'Return')
        wait_for('the typed command\'s output', lambda: '\r\nhello from the window' in screen_text())

        # xclip keeps the selection until the server's next copy takes it over.
        paste = subprocess.Popen(['xclip', '-selection', 'clipboard', '-i'], env=env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        paste.communicate(b'WRITELN pasted back', timeout=LIMIT)
        wait_for('the clipboard to hold the command',
                 lambda: run('xclip', '-selection', 'clipboard', '-o') == 'WRITELN pasted back')
        run('xdotool', 'mousemove', str(left + 300), str(top + 300), 'key', 'shift+Insert')
        wait_for('the pasted command on the input line', lambda: '> WRITELN pasted back' in screen_text())
        run('xdotool', 'mousemove', str(left + 300), str(top + 300), 'key', 'Return')
        wait_for('the pasted command\'s output', lambda: '\r\npasted back' in screen_text())

        # File is the first menu of the bar (frame 4, caption 20); Exit its third item (after
        # Fast Quit and a separator) in the pop-up under it.
        left, top = geometry()
        bar_y = top + 4 + 20 + 10
        exit_y = top + 4 + 20 + 20 + 1 + 18 + 8 + 9
        run('xdotool', 'mousemove', str(left + 20), str(bar_y), 'click', '1')
        run('xdotool', 'mousemove', str(left + 30), str(exit_y), 'click', '1')
        try:
            code = server.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            fail('the server did not stop after File, Exit')
        if code != 0:
            fail('the server ended with %d' % code)
        server = None
    finally:
        if server:
            server.kill()
            server.wait()
        screen.stop()
    print('window console: typed and pasted commands ran, the copy read back, File Exit stopped the server')


if __name__ == '__main__':
    main()
