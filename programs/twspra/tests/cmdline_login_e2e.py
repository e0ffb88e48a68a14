"""A command-line login on a serial line of a server that does not allow them.

  cmdline_login_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A direct serial line on a socat pty pair. A terminal user presses Return twice on
the line (the server's sign of a command-line peer); command-line logins are off in
a new post office, so the server writes its refusal text down the line, logs the
attempt and drops the line. The line is then set up again and a client logs in on it.
"""
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import LIMIT, SCRIPT, Server, free_port, post_office  # noqa: E402
from lines_e2e import start_pair  # noqa: E402
import peerlines  # noqa: E402

REFUSAL = b'\r\nCommand-line logins are not enabled on this server.\r\n'


def press_return_until(fd, want):
    """Presses Return twice on the line, again each second (the server may not have opened the
    line yet), until the line carries want; fails loudly after LIMIT seconds."""
    got = b''
    deadline = time.monotonic() + LIMIT
    while want not in got:
        if time.monotonic() > deadline:
            raise AssertionError('the line never carried %r; it carried %r' % (want, got))
        if not got:
            os.write(fd, b'\r\r')
        ready, _, _ = select.select([fd], [], [], 1.0)
        if ready:
            got += os.read(fd, 4096)
    return got


def main():
    home, s, _ = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'])
    s.quit()
    # Port names hold at most 39 characters: the pty pair lives in a short folder.
    ptys = subprocess.check_output(['mktemp', '-d', '/tmp/twcmXXXXXX'], text=True).strip()
    socat = start_pair(ptys)
    s = Server(home, free_port(), 2, serial=[ptys + '/a'])
    fd = None
    try:
        s.expect('Session 1: %s/a' % ptys)
        s.expect('started.')
        s.expect('> ')
        fd = os.open(ptys + '/b', os.O_RDWR | os.O_NOCTTY)
        press_return_until(fd, REFUSAL)
        s.expect('Command line login attempted while disabled.')
        os.close(fd)
        fd = None
        # The line is set up again and serves a client (who tries again should a Return pressed
        # before the refusal have reached the line's next set-up).
        script = os.path.join(home, 'after.tw')
        with open(script, 'w') as f:
            f.write('login anne Secret1 expect 0\nlogout expect 0\n')
        r = subprocess.run([SCRIPT, '-t', str(int(LIMIT)), '-r', '3', '-l', '4',
                            'PORT "%s/b" MODEM 0 CONFIG 115200' % ptys, script],
                           capture_output=True, text=True, timeout=LIMIT * 4 + 10)
        assert r.returncode == 0 and 'client 1: reply 5 rc 0' in r.stdout, (r.stdout, s.text()[-3000:])
    finally:
        if fd is not None:
            os.close(fd)
        s.quit()
        peerlines.stop(socat, LIMIT, 'socat')
        shutil.rmtree(ptys, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)
    print('a command-line login refused on a serial line: ok')


if __name__ == '__main__':
    main()
