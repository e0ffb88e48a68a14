"""Line sessions and the emulated AppleTalk and IPX, through the real server and
the twscript tool.

  lines_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A session file in the post office's "Ports" folder makes a serial session on one
end of a socat pty pair. With AppleTalk and IPX switched on in NetInfo,
twscript finds the server by its name on each and logs in; the login is
refused (the directory holds no profile), which is the server's answer.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sessions_e2e as base  # noqa: E402
import peerlines  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = base.SERVER, base.MAKER, base.SCRIPT, base.SCRATCH
LIMIT = base.LIMIT


def run_line(server, kind, keys, path):
    r = subprocess.run([SCRIPT, '-t', str(int(LIMIT)), '-l', str(kind), keys, path],
                       capture_output=True, text=True, timeout=LIMIT + 10)
    if r.returncode != 0:
        raise AssertionError('twscript -l %d exit %d:\n%s\nserver:\n%s' % (kind, r.returncode, r.stdout,
                                                                            server.text()))
    return r.stdout


def start_pair(folder):
    socat = subprocess.Popen(['/usr/bin/socat', '-d', '-d', 'pty,raw,echo=0,link=%s/a' % folder,
                              'pty,raw,echo=0,link=%s/b' % folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        peerlines.read_until(socat.stderr, b'starting data transfer loop', LIMIT, 'socat to start')
    except BaseException:
        socat.kill()
        socat.wait()
        raise
    return socat


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    home = os.path.join(SCRATCH, 'home')
    os.makedirs(home)
    # Port names hold at most 39 characters: the pty pair lives in a short folder.
    ptys = subprocess.check_output(['mktemp', '-d', '/tmp/twlnXXXXXX'], text=True).strip()
    os.environ['TW_NAMEDIR'] = os.path.join(SCRATCH, 'names')
    os.makedirs(os.environ['TW_NAMEDIR'])
    assert subprocess.call([MAKER, home], stdout=subprocess.DEVNULL) == 0, 'post office made'
    ports = os.path.join(home, 'PPO', 'Ports')
    assert os.path.isdir(ports), 'the post office has its Ports folder'
    with open(os.path.join(ports, 'LINE1.ses'), 'w') as f:
        f.write('SESSID 1 PORT "%s/a" CONNTYPE 4 MODEM 0 CONFIG 115200\n' % ptys)

    socat = start_pair(ptys)
    s = base.Server(home, 2, 'APPLETALK 1\nIPX 1\n')
    try:
        s.expect('Session 1: %s/a' % ptys)
        s.expect('TWP: AppleTalk Protocol Module v1.10')
        s.expect('TWP: IPX Protocol Module v1.20')
        name = 'Tarnwick'  # a new post office names no site: the default name
        for kind in (6, 5):
            s.mark()
            out = run_line(s, kind, 'SERVER "%s"' % name, base.script(home, 'dg.tw', [
                'login nobody secret expect 1003']))
            assert 'reply 4 rc 1003' in out, out
            s.expect('Login by user nobody')
    finally:
        s.stop()
        peerlines.stop(socat, LIMIT, 'socat')
        shutil.rmtree(ptys, ignore_errors=True)
    shutil.rmtree(SCRATCH, ignore_errors=True)
    print('lines end to end: ok')


if __name__ == '__main__':
    main()
