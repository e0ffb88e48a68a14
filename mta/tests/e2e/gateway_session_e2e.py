"""A gateway runs on the session line its definition names.

  gateway_session_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the two-server test, each with four network sessions. At A the gateway
"Nowhere" names session 9, which does not exist: a forced run logs that the definition
specifies an illegal session number and the gateway never starts. The gateway "SiteB" names
A's last network session; its primary settings reach a partner that takes the connection and
never answers, its alternate settings reach B. Forced, the run holds that session (the
console's session list shows it "GateHold", and no other) until the partner drops the line;
the run has failed, and the retry that "Replicate Now" starts goes over the alternate
settings to B and brings bob's message for alice from there. Each step waits for the console line
it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import LIMIT, Site, definition, number_field, send, text_field, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
SUBJECT = 'Over the session the gateway names'


def sessions(site):
    """The console's session list: {session number: (connection word, state word)}."""
    text = site.server.command('CMD 10106', ' Sessions:')
    # The gateway list that follows marks the end of the session list.
    text += site.server.command('CMD 10237', ' routes')
    return {int(m.group(1)): (m.group(2), m.group(3))
            for m in re.finditer(r'^(\d+)\s*: .{32} (\S+) (\S+)', text, re.M)}


def wait_sessions(site, check, what):
    """Waits, at most LIMIT seconds, until check(session list) holds; the list."""
    deadline = time.monotonic() + LIMIT
    while True:
        listed = sessions(site)
        if check(listed):
            return listed
        assert time.monotonic() < deadline, '%s: %r\n%s' % (what, listed, site.server.text()[-3000:])
        time.sleep(0.05)


def stall_settings(site, port):
    """A settings document (with its connection document) that reaches the stalling partner."""
    with open(os.path.join(site.home, 'TWP', 'toStall.twp'), 'w') as f:
        f.write('SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d\r\n' % port)
    with open(os.path.join(site.home, 'Settings', 'Stall.tws'), 'w') as f:
        f.write('CONNVIA = toStall.twp\r\nUSERID = toA\r\nPASSWORD = pwa\r\n')
    return 'Stall.tws'


def main():
    base = os.path.join(SCRATCH, 'session-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    # The partner that takes the connection and never answers: the kernel completes the
    # connection on its backlog; closing it drops the line.
    stall = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    stall.bind(('127.0.0.1', 0))
    stall.listen(4)
    try:
        a.start()
        b.start()
        listed = sessions(a)
        lan = sorted(n for n, (word, _) in listed.items() if word == 'LAN')
        assert len(lan) == 4 and 9 not in listed, listed
        bound = lan[-1]

        # A session that does not exist: the gateway never starts.
        to_b = a.settings(b, 'toA', 'pwa')
        write_form(a, 'ADMIN', a.admin, 'Nowhere', {**definition('Nowhere', 'toB', to_b), 1407: number_field(9, True)})
        for _ in range(2):
            text = a.server.command('CMD 10105', "Gateway 'Nowhere' specifies illegal session number (9)")
            assert 'Gateway Nowhere start' not in text, text
        assert all(state != 'GateHold' for _, state in sessions(a).values()), sessions(a)

        # Bound to the last network session: the run holds that one while the partner stalls.
        fields = definition('SiteB', 'toB', stall_settings(a, stall.getsockname()[1]))
        fields.update({1406: text_field(to_b), 1407: number_field(bound, True), 1413: number_field(3)})
        write_form(a, 'ADMIN', a.admin, 'SiteB', fields)
        # A's run takes what waits at B for A.
        send(b, 'bob', 'b0b', ['alice,SiteA'], 'toA', SUBJECT)
        a.server.command('CMD 10105', 'Gateway SiteB start (Forced)')
        held = wait_sessions(a, lambda s: s[bound][1] == 'GateHold', 'session %d not held' % bound)
        assert [n for n, (_, state) in held.items() if state == 'GateHold'] == [bound], held
        stall.close()
        text = a.server.expect('Gateway SiteB completed.')
        assert 'Gateway Error 4009' in text, text
        wait_sessions(a, lambda s: s[bound][1] == 'Idle', 'session %d not freed' % bound)

        # The retry goes over the alternate settings, to B.
        text = a.replicate('SiteB')
        assert 'Gateway Error' not in text, text
        subject, body = a.read('alice', 'al1ce', SUBJECT[:20])
        assert subject == SUBJECT and body.startswith('Between two servers.'), (subject, body[:40])
        print('gateway on session %d of %r' % (bound, lan))
    finally:
        stall.close()
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('gateway session e2e: OK')


if __name__ == '__main__':
    main()
