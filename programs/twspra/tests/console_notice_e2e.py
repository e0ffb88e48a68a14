"""The console's broadcast (CMD 10103) and server notice (CMD 10104) reach a logged-in client.

  console_notice_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

At the server's terminal the text follows the command; a text longer than the command allows
is refused whole, with a console line, and the client gets nothing of it. In the console
window, on an X server of the test's own, the command asks for the text in its dialog: the
text is typed there with xdotool and OK sends it. The independent peer, logged in, receives
each notice (reply 39) with the text as it was typed; the notice's field takes no more than its
15 characters. Each dialog shows its picture, a loud-hailer, in its owner-drawn item.
"""
import os
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import MAKER, SCRATCH, SERVER, field, made_post_office, post_office  # noqa: E402
import twpeer  # noqa: E402
import xscreen  # noqa: E402
import serverenv  # noqa: E402

LIMIT = 30.0


def notice(peer):
    """The text of the next notice the peer receives."""
    code, data = peer.reply(39)
    return bytes(data[1:1 + data[0]]).decode('mac_roman')


def at_the_terminal():
    home, s, _ = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'])
    try:
        p = twpeer.Peer(s.port)
        result, _ = p.login('anne', 'Secret1')
        assert result == 0, result
        s.command('CMD 10103 Hello from the console', '> ')
        assert notice(p) == 'Hello from the console'
        out = s.command('CMD 10104 Sixteen letters!', 'nothing was sent.')
        assert 'longer than 15 characters' in out, out
        s.command('CMD 10104 Back at noon', '> ')
        # The refused text never went: the next notice is the one after it.
        assert notice(p) == 'Back at noon'
        p.logout()
        assert p.closed()
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)


def in_the_window():
    home, made = made_post_office(SCRATCH, MAKER, name='window')
    admin = field(made, 'Administrator password:', 'password:')
    port = serverenv.free_port()
    with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
        f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\nNETSESSIONS 2\n' % port)
    screen = xscreen.Screen(SCRATCH, dict(os.environ, TW_HOME=home), LIMIT)
    server = None
    try:
        server = subprocess.Popen([SERVER], cwd=home, env=serverenv.server_env(home, screen.env),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = screen.run

        def window(name):
            out = run('xdotool', 'search', '--name', name).split()
            return out[0] if out else None

        wid = screen.wait('the console window', lambda: window('Tarnwick'))

        def connected():
            try:
                return twpeer.Peer(port)
            except (OSError, socket.error):
                return None

        p = screen.wait('the server to take connections', connected)
        result, _ = p.login('ADMIN', admin)
        assert result == 0, result

        def picture_drawn(box):
            """Whether the dialog shows its loud-hailer left of the field: grey anded into the face
            (128, 128, 128) over many pixels of its first 40 columns, below the caption."""
            ppm = subprocess.run(['import', '-window', box, '-depth', '8', 'ppm:-'], capture_output=True,
                                 env=screen.env, timeout=LIMIT).stdout
            head, at = [], 0
            while len(head) < 4 and at < len(ppm):  # P6, width, height, 255, then one blank
                while at < len(ppm) and ppm[at:at + 1].isspace():
                    at += 1
                end = at
                while end < len(ppm) and not ppm[end:end + 1].isspace():
                    end += 1
                head.append(ppm[at:end])
                at = end
            if len(head) < 4 or head[0] != b'P6':
                return None
            width, height, rgb = int(head[1]), int(head[2]), ppm[at + 1:]
            grey = sum(1 for y in range(24, min(height, 70)) for x in range(6, 44)
                       if rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] == b'\x80\x80\x80')
            return grey > 60 or None

        def typed(text):
            pos = run('xdotool', 'getwindowgeometry', wid)
            left, top = (int(v) for v in pos.split('Position:')[1].split('(')[0].strip().split(','))
            run('xdotool', 'mousemove', str(left + 300), str(top + 300))
            run('xdotool', 'type', '--delay', '20', text)
            run('xdotool', 'key', 'Return')

        # The notice's field takes 15 characters: the sixteenth typed is refused there.
        for command, caption, text, sent in ((10103, 'Broadcast Message', 'Hello from the window', None),
                                             (10104, 'Server Notice', 'Closing at six', None),
                                             (10104, 'Server Notice', 'Sixteen letters!', 'Sixteen letters')):
            typed('CMD %d' % command)
            box = screen.wait('the dialog "%s"' % caption, lambda: window(caption))
            screen.wait('the loud-hailer drawn in the dialog "%s"' % caption, lambda: picture_drawn(box))
            run('xdotool', 'windowfocus', '--sync', box)
            run('xdotool', 'type', '--delay', '20', text)
            screen.save('dialog-%d-%d.png' % (command, len(text)))
            run('xdotool', 'key', 'Return')
            assert notice(p) == (sent or text)
            screen.wait('the dialog to close', lambda: not window(caption))
        p.logout()
        p.close()
    finally:
        if server:
            server.terminate()
            try:
                server.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        screen.stop()
    shutil.rmtree(home, ignore_errors=True)


def main():
    at_the_terminal()
    in_the_window()
    print('console notices: the broadcast and the server notice reached the client from the terminal and the window')


if __name__ == '__main__':
    main()
