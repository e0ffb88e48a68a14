"""The windowed client as a desktop sees it, on an X server of its own (Xvfb).

  x_citizen_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

Logged in, the client's frame is found by its process id (xdotool search --pid reads
_NET_WM_PID), and xprop shows its class ("twclient", "Tarnwick"), the machine, the UTF-8
name and an icon. A beep (Server > History with no item chosen) rings the X bell, seen by a
watcher of the keyboard extension's bell events. The Print dialog is a window a window manager
knows (not override-redirect), of the same class and process, transient for the frame. SIGTERM
then ends the client as File > Exit does: the server sees the session end, and the process ends
by itself. Started again on a 1280 x 1024 screen, the frame opens to fit that screen.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys

from clientlib import LIMIT, post_office, settings as settings_file  # noqa: E402
from windows_e2e import WindowedClient  # noqa: E402
import xscreen  # noqa: E402
from peerlines import read_until  # noqa: E402
from windows_e2e import PRINT  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH, BELL_WATCH = (os.path.abspath(a) for a in sys.argv[1:6])
SESSION_ENDED = 'Session Ended.'


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    desk = None
    try:
        desk = WindowedClient(home, SCRATCH)
        settings = settings_file(home, 'w', port)
        desk.login(CLIENT, settings)
        pid = desk.client.pid

        def frame():
            r = subprocess.run(['xdotool', 'search', '--pid', str(pid)], capture_output=True, text=True,
                               env=desk.env, timeout=LIMIT)
            ids = r.stdout.split()
            return ids[0] if r.returncode == 0 and ids else None

        window = xscreen.wait_for('a window of the client found by its pid', frame)
        props = subprocess.run(['xprop', '-id', window], capture_output=True, text=True, env=desk.env,
                               timeout=LIMIT, check=True).stdout
        desk.screen.save('x-citizen.png')
        lines = {line.split('(')[0].split('=')[0].strip(): line for line in props.splitlines()}
        assert 'WM_CLASS' in lines and '"twclient", "Tarnwick"' in lines['WM_CLASS'], props
        assert '_NET_WM_PID' in lines and lines['_NET_WM_PID'].endswith(' %d' % pid), props
        assert 'WM_CLIENT_MACHINE' in lines and socket.gethostname() in lines['WM_CLIENT_MACHINE'], props
        assert '_NET_WM_NAME' in lines and 'UTF8_STRING' in lines['_NET_WM_NAME'], props
        assert '_NET_WM_ICON' in lines, props

        def properties(window):
            out = subprocess.run(['xprop', '-id', window], capture_output=True, text=True, env=desk.env,
                                 timeout=LIMIT, check=True).stdout
            return {line.split('(')[0].split('=')[0].split(':')[0].strip(): line for line in out.splitlines()}

        # a beep rings the X bell
        watch = subprocess.Popen([BELL_WATCH], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=desk.env,
                                 text=True)
        try:
            read_until(watch.stdout, 'watching', LIMIT, 'the bell watcher listening')
            desk.xdo('key', 'alt+s')
            desk.xdo('key', 'h')
            read_until(watch.stdout, 'bell', LIMIT, 'the X bell rung by the beep of Server > History')
        finally:
            watch.stdin.close()
            watch.wait(timeout=LIMIT)

        # a dialog belongs to the frame, and a window manager knows it
        desk.click(PRINT)
        box = desk.screen.wait('the print dialog', desk.found('^Print$'))
        desk.screen.save('x-citizen-print.png')
        dialog = properties(box)
        assert '"twclient", "Tarnwick"' in dialog.get('WM_CLASS', ''), dialog
        assert dialog.get('_NET_WM_PID', '').endswith(' %d' % pid), dialog
        owner = dialog.get('WM_TRANSIENT_FOR', '').split('#')[-1].strip()
        assert owner and int(owner, 16) == int(window), (dialog, window)
        info = desk.screen.run('xwininfo', '-id', box)
        assert 'Override Redirect State: no' in info, info
        desk.xdo('key', 'Escape')
        xscreen.wait_for('the print dialog closed', lambda: not desk.windows('^Print$'))

        desk.client.send_signal(signal.SIGTERM)
        s.expect(SESSION_ENDED)
        try:
            desk.client.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise AssertionError('the client still runs %d s after SIGTERM' % LIMIT)
        assert desk.client.returncode == 0, 'the client ended with %d' % desk.client.returncode
        desk.stop()
        desk = None

        # on a larger screen the frame opens to fit that screen, not at a fixed size (a home of its
        # own: no placement kept from the run above)
        large = os.path.join(home, 'large')
        os.makedirs(large)
        desk = WindowedClient(large, SCRATCH, size='1280x1024')
        desk.start(CLIENT, settings)
        pid = desk.client.pid
        window = xscreen.wait_for('the frame on the larger screen', frame)

        def size():
            desk.alive()
            out = subprocess.run(['xdotool', 'getwindowgeometry', window], capture_output=True, text=True,
                                 env=desk.env, timeout=LIMIT).stdout
            for line in out.splitlines():
                if 'Geometry:' in line:
                    w, h = line.split()[-1].split('x')
                    return int(w), int(h)
            return None

        width, height = xscreen.wait_for('the frame\'s geometry', size)
        desk.screen.save('large-screen.png')
        assert 1200 <= width <= 1280 and 940 <= height <= 1024, (width, height)
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('x citizen e2e: ok')


if __name__ == '__main__':
    main()
