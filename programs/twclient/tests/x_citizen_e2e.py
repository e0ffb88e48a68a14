"""The windowed client as a desktop sees it, on an X server of its own (Xvfb).

  x_citizen_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

Logged in, the client's frame is found by its process id (xdotool search --pid reads
_NET_WM_PID), and xprop shows its class ("twclient", "Tarnwick"), the machine, the UTF-8
name and an icon. SIGTERM then ends the client as File > Exit does: the server sees the
session end, and the process ends by itself.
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

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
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

        desk.client.send_signal(signal.SIGTERM)
        s.expect(SESSION_ENDED)
        try:
            desk.client.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise AssertionError('the client still runs %d s after SIGTERM' % LIMIT)
        assert desk.client.returncode == 0, 'the client ended with %d' % desk.client.returncode
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('x citizen e2e: ok')


if __name__ == '__main__':
    main()
