"""The gateways' status and progress displays as a watching session sees them during a real run.

  gateway_status_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Two fresh post offices on loopback, A and B; B's administrator defines the gateway "SiteA" to A.
At B the administrator logs in with a windowed client, so the session watches the gateways; a
partner's gateway login does not. Mail for B waits at A. Replicate Now at B's console runs SiteA; the watching session gets, in
order: the status display's window request (reply 60: a text window, ObjID -4, flags 0x15F00),
the run's first line as a text part of that ObjID ("Gateway SiteA start", its line feed a
carriage return, the last bit set), the progress display's window request (a form window 'W' of
ObjID 32765), the last line ("Gateway SiteA completed."), the closes of both displays (reply 12)
and the good run's progress record (value 3). Its client's close of the status display is taken
(0); a close of an ObjID that is no display answers 1005. A's gateway, defined back to B and
called in by B's run while mail for B waits (so it runs two-way while B's session is logged in
at A), logs no packet or data it cannot place on either side.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import LIMIT  # noqa: E402
from two_servers_e2e import SCRATCH, Site, definition, quiet, send, settle, write_form  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
import peerlines  # noqa: E402

SCRIPT = sys.argv[3]
FLAGS = 0x15F00
LAST = 0x8000


def signed(word):
    return word - 0x10000 if word >= 0x8000 else word


def text_part(line):
    """An await of the status display's text part holding line (as the client gets it)."""
    wire = line.replace('\n', '\r').encode('mac_roman')
    fields = ' '.join('b%d=%d' % (10 + i, c) for i, c in enumerate(wire))
    return 'await 8 w0=-4 w2=6 w8=%d %s' % (signed(LAST | len(wire)), fields)


def watcher_script(user, password, gateway):
    return [
        'login %s %s expect 0' % (user, password),
        'await 60 b2=5 b3=0 w4=-4 w6=-1 l30=%d' % FLAGS,
        text_part('Gateway %s start\n' % gateway),
        "await 60 b2=17 b3=%d w4=32765 w6=-1 l30=%d" % (ord('W'), FLAGS),
        text_part('Gateway %s completed.\n' % gateway),
        'await 12 w0=0 w2=32765',
        'await 12 w0=0 w2=-4',
        # The good run's progress record: value 3, most significant byte first.
        'await 8 w0=32765 w2=20 b10=0 b11=3',
        'call 12 w0=-4 w2=0 expect 0',
        'call 12 w0=-7 w2=0 expect 1005',
        'logout expect 0',
    ]


def main():
    base = os.path.join(SCRATCH, 'status-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('toB', 'pwb'), ('alice', 'al1ce')])
    b = Site(base, 'B', 222, [('toA', 'pwa'), ('bob', 'b0b')])
    to_a, to_b = b.settings(a, 'toB', 'pwb'), a.settings(b, 'toA', 'pwa')
    watcher = None
    try:
        a.start()
        b.start()
        write_form(b, 'ADMIN', b.admin, 'SiteA', definition('SiteA', 'toA', to_a))
        write_form(a, 'ADMIN', a.admin, 'SiteB', definition('SiteB', 'toB', to_b))
        # Mail for B waits at A: B's call takes A's run along.
        send(a, 'alice', 'al1ce', ['bob'], 'toB', 'For B')
        path = os.path.join(b.home, 'watch.tw')
        with open(path, 'w') as f:
            f.write('\n'.join(watcher_script('ADMIN', b.admin, 'SiteA')) + '\n')
        watcher = subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.1', str(b.port), path],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        peerlines.read_until(watcher.stdout, 'reply 4 rc 0', LIMIT, 'the watching session to log in')
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        rest = peerlines.rest(watcher.stdout, LIMIT)
        watcher.wait(timeout=LIMIT)
        out = rest if isinstance(rest, str) else rest.decode(errors='replace')
        assert watcher.returncode == 0, 'twscript exit %d:\n%s\nserver:\n%s' % (
            watcher.returncode, out, b.server.text()[-3000:])
        watcher = None
        # B's call took A's run back to B while B's session was logged in at A: neither side's
        # gateway got a display or data it had no place for.
        a.server.expect('Gateway SiteB start (TwoWay)')
        settle(a, b)
        quiet(a, b)
    finally:
        if watcher:
            peerlines.stop(watcher, LIMIT, 'the watching session')
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('gateway status e2e: OK')


if __name__ == '__main__':
    main()
