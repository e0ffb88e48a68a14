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
FACE = 'DejaVu Sans Mono'  # a fixed-pitch family the test machine has (fonts-dejavu)


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    home = os.path.join(SCRATCH, 'home')
    os.makedirs(home)
    if subprocess.call([MAKER, home], stdout=subprocess.DEVNULL) != 0:
        fail('post office not made')
    serverenv.own_port(home)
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

        def right_edge():
            # the last point of the text area: left of the vertical scroll bar
            pos = run('xdotool', 'getwindowgeometry', wid)
            width = int(pos.split('Geometry:')[1].split('x')[0])
            return geometry()[0] + width - 24

        def screen_text():
            # Drag over the whole client area, then the right button copies the selection.
            left, top = geometry()
            run('xdotool', 'mousemove', str(left + 6), str(top + 48), 'mousedown', '1', 'mousemove',
                str(right_edge()), str(min(top + 760, 767)), 'mouseup', '1', 'click', '3')
            LAST[0] = run('xclip', '-selection', 'clipboard', '-o')
            return LAST[0]

        wait_for('the start-up line', lambda: 'started.' in screen_text())
        # maximised at most as wide as the 80 columns it keeps, then placed at (0, 0)
        left, top = geometry()
        if (left, top) != (0, 0) or right_edge() + 24 >= 1024:
            fail('the console window is not at (0, 0) and narrower than the screen: %s' %
                 run('xdotool', 'getwindowgeometry', wid))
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

        # Scrolling back: more lines than the window shows, then Ctrl+Home shows the first lines
        # and keeps them while the cursor is below; Page Down, Page Up and Ctrl+End move on from
        # there. The copy of a drag over the window starts at its first visible row.
        def top_rows():
            return '\n'.join(screen_text().split('\r\n')[:3])

        first_rows = top_rows()
        run('xdotool', 'mousemove', str(left + 300), str(top + 300))
        for _ in range(4):
            run('xdotool', 'type', '--delay', '20', 'COMMANDS all')
            run('xdotool', 'key', 'Return')
        run('xdotool', 'type', '--delay', '20', 'WRITELN the last line')
        run('xdotool', 'key', 'Return')
        wait_for('the last line', lambda: '\r\nthe last line' in screen_text())
        bottom_rows = top_rows()
        assert bottom_rows != first_rows, 'the output did not scroll the window: ' + LAST[0]

        def key_shows(key, rows, what):
            run('xdotool', 'mousemove', str(left + 300), str(top + 300), 'key', key)
            wait_for(lambda: '%s (the window\'s first rows: %r, not %r)' % (what, top_rows(), rows),
                     lambda: top_rows() == rows)

        key_shows('ctrl+Home', first_rows, 'the first lines after Ctrl+Home')
        run('xdotool', 'mousemove', str(left + 300), str(top + 300), 'key', 'Next')
        wait_for('another page after Page Down', lambda: top_rows() != first_rows)
        key_shows('Prior', first_rows, 'the first lines again after Page Up')
        key_shows('ctrl+End', bottom_rows, 'the last lines after Ctrl+End')
        assert 'the last line' in LAST[0], LAST[0]

        # Enter copies the selection made with the mouse.
        other = subprocess.Popen(['xclip', '-selection', 'clipboard', '-i'], env=env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other.communicate(b'not yet', timeout=LIMIT)
        wait_for('the clipboard to hold another text',
                 lambda: run('xclip', '-selection', 'clipboard', '-o') == 'not yet')

        def enter_copies():
            # the key goes once the drag has been taken: a key typed during it may come first
            run('xdotool', 'mousemove', str(left + 6), str(top + 48), 'mousedown', '1', 'mousemove',
                str(right_edge()), str(min(top + 760, 767)), 'mouseup', '1')
            run('xdotool', 'key', 'Return')
            return '\r\nthe last line' in run('xclip', '-selection', 'clipboard', '-o')

        wait_for('Enter to copy the selection', enter_copies)

        # Edit > Font: the chooser lists fixed-pitch families only; a face and a larger size
        # typed over the current ones and OK change the window's font: a drag over the same
        # pixels copies fewer rows. Edit is the bar's second menu; Font its sixth item (after
        # four and a separator).
        rows_before = len(screen_text().split('\r\n'))
        left, top = geometry()
        bar_y = top + 4 + 20 + 10
        font_y = top + 4 + 20 + 20 + 1 + 4 * 18 + 8 + 9
        run('xdotool', 'mousemove', str(left + 64), str(bar_y), 'click', '1')
        run('xdotool', 'mousemove', str(left + 74), str(font_y), 'click', '1')

        def chooser():
            out = run('xdotool', 'search', '--name', '^Font$').split()
            return out[0] if out else None

        box = wait_for('the font chooser', chooser)
        run('xdotool', 'windowfocus', '--sync', box)
        run('xdotool', 'key', 'End', 'shift+Home')
        run('xdotool', 'type', '--delay', '20', FACE)
        # Tab: the families, the styles, Underline, the size
        run('xdotool', 'key', 'Tab', 'Tab', 'Tab', 'Tab', 'End', 'shift+Home')
        run('xdotool', 'type', '--delay', '20', '14')
        screen.save('font-chooser.png')
        run('xdotool', 'key', 'Return')
        wait_for('the font chooser to close', lambda: not chooser())

        def fewer_rows():
            return '\r\nthe last line' in screen_text() and len(LAST[0].split('\r\n')) < rows_before * 0.85

        wait_for('fewer rows in the larger font (%d before)' % rows_before, fewer_rows)
        rows_after = len(LAST[0].split('\r\n'))
        screen.save('console-font.png')

        # File is the first menu of the bar (frame 4, caption 20); Exit its third item (after
        # Fast Quit and a separator) in the pop-up under it.
        left, top = geometry()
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

        # The server kept the font: started again, its window shows it from the start.
        wait_for('the first window to go', lambda: not window())
        server = subprocess.Popen([SERVER], cwd=home, env=serverenv.server_env(home, env), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = wait_for('the console window again', window)
        # the drag copies every row it covers, written or blank
        wait_for('the start-up line in as few rows as the chosen font shows (%d)' % rows_after,
                 lambda: 'started.' in screen_text() and len(LAST[0].split('\r\n')) <= rows_after)
        screen.save('console-font-kept.png')
        run('xdotool', 'mousemove', str(left + 20), str(bar_y), 'click', '1')
        run('xdotool', 'mousemove', str(left + 30), str(exit_y), 'click', '1')
        try:
            code = server.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            fail('the server did not stop after File, Exit the second time')
        server = None
    finally:
        if server:
            server.kill()
            server.wait()
        screen.stop()
    print('window console: typed and pasted commands ran, the copy read back, the font chosen was kept, File Exit stopped the server')


if __name__ == '__main__':
    main()
