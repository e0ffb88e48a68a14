"""A gateway run against a real partner server over TCP.

  gateway_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

The partner is a fresh post office whose profile admits gateway logins, with the
account "gwa" that this side's gateway logs in as. gw_run runs one gateway run of
a post office of its own (see gw_run.cc) and prints how it ended. Checked: a run
logs in, walks the partner's mail pass and ends with 0, not to be retried; a
partner with this side's site id is refused with 1063; a wrong password ends the
run with the partner's refusal; a socat relay that stalls gives 3002 and one
killed mid-run a line failure, both retried after the retry delay; the partner
is then reached directly again. A message that a user of the partner sends to bob
through the partner's gateway account is taken by the next run and lands in bob's
mailbox here exactly once: a second run takes nothing more. A message that a run confirms by
marking it read, not by taking it out, stays with the partner and is not taken again.
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'kernel', 'tests'))
from login_e2e import LIMIT, MAKER, Server, free_port  # noqa: E402
from login_e2e import run as script  # noqa: E402
from mail_e2e import compose, name_id  # noqa: E402
from mail_e2e import homes as mail_homes  # noqa: E402
import fidstore  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
RUN, RESOURCES = os.path.abspath(sys.argv[5]), os.path.abspath(sys.argv[6])
PARTNER_SITE, OWN_SITE = 222, 111
RETRY_DELAY = 600
# System profile: the checksum, the site id, the two bytes of admitted clients (bit 7 of the
# first admits gateway logins) and the site name (Pascal, at most 23 characters).
PROF_CHECKSUM, PROF_SITE, PROF_ALLOWED, PROF_SITE_NAME = 1072, 1078, 1108, 1164


def admit_gateways(po, site, site_name=''):
    path = os.path.join(po, 'ConfMap')
    with open(path, 'rb') as f:
        prof = bytearray(fidstore.scramble(f.read()))
    assert struct.unpack_from('<H', prof, PROF_CHECKSUM)[0] == fidstore.checksum(prof), 'profile checksum'
    prof[PROF_ALLOWED] = prof[PROF_ALLOWED + 1] = 0xFF
    struct.pack_into('<I', prof, PROF_SITE, site)
    name = site_name.encode('cp1252')
    struct.pack_into('24p', prof, PROF_SITE_NAME, name)
    struct.pack_into('<H', prof, PROF_CHECKSUM, fidstore.checksum(prof))
    with open(path, 'wb') as f:
        f.write(fidstore.scramble(bytes(prof)))


def outcome(text):
    """The RESULT line of gw_run as a dict of its numbers."""
    for line in text.splitlines():
        if line.startswith('RESULT '):
            words = line.split()
            return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}
    raise AssertionError('gw_run printed no result:\n' + text)


def gw_run(home, port, site=OWN_SITE, password='pw1', silent=False, background=False, receiver=None,
           by_update=False):
    args = [RUN, home, RESOURCES, str(site), str(port), 'gwa', password] + (['silent'] if silent else [])
    args += ['receive', receiver] if receiver else []
    args += ['update'] if by_update else []
    if background:
        return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    r = subprocess.run(args, capture_output=True, text=True, timeout=LIMIT)
    assert r.returncode == 0, r.stdout + r.stderr
    got = outcome(r.stdout)
    got['MAIL'] = [line[5:] for line in r.stdout.splitlines() if line.startswith('MAIL ')]
    return got


def wait_listening(port, proc):
    """Waits until something accepts on port (the relay is up), at most LIMIT seconds."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        assert proc.poll() is None, 'the relay ended early'
        with socket.socket() as s:
            if s.connect_ex(('127.0.0.1', port)) == 0:
                return
        time.sleep(0.01)
    raise AssertionError('the relay never listened on %d' % port)


def relay(to_port):
    port = free_port()
    proc = subprocess.Popen(['socat', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork' % port,
                             'TCP:127.0.0.1:%d' % to_port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(port, proc)
    return port, proc


def main():
    base = os.path.join(SCRATCH, 'gw-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    partner_home = os.path.join(base, 'partner')
    os.makedirs(partner_home)
    subprocess.run([MAKER, partner_home], check=True, stdout=subprocess.DEVNULL, timeout=LIMIT)
    batch = os.path.join(partner_home, 'users.txt')
    with open(batch, 'w') as f:
        f.write('ADD network "gwa" "GateA" "G" "Gate" "" "pw1" "" "" ""\n')
        f.write('ADD network "alice" "Abbot" "A" "Alice" "" "al1ce" "" "" ""\n')
    server = Server(partner_home, free_port(), 4)
    server.expect('started.')
    server.command('BATCH ' + batch, 'Batch Admin: Done.')
    server.quit()
    admit_gateways(os.path.join(partner_home, 'PPO'), PARTNER_SITE)
    # Mail for bob here goes into the gateway account's mailbox at the partner.
    gate_cid = mail_homes(os.path.join(partner_home, 'PPO'))['gwa'][0]
    to_bob = os.path.join(partner_home, 'to-bob.bin')
    with open(to_bob, 'wb') as f:
        f.write(name_id('bob', gate_cid))
    body = os.path.join(partner_home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(b'Across the gateway.\r' * 40)

    port = free_port()
    server = Server(partner_home, port, 4)
    relays = []
    try:
        server.expect('started.')
        homes = iter(os.path.join(base, 'own-%d' % i) for i in range(10))

        # A run logs in as a gateway, walks the partner's mail pass and ends well.
        got = gw_run(next(homes), port)
        assert got['RESULT'] == 0 and got['RETRY'] == 0 and got['IDLE'] == 1, got
        assert got['STORED'] == 0 and got['FAILED'] == 0, got
        server.expect("Start C-Sess")
        server.expect("Session Ended. C-Sess")

        # A partner with this side's own site id is refused and not called again for it.
        got = gw_run(next(homes), port, site=PARTNER_SITE)
        assert got['RESULT'] == 1063 and got['RETRY'] == 0 and got['IDLE'] == 1, got

        # The partner refuses a wrong password; that is no line failure.
        got = gw_run(next(homes), port, password='wrong')
        assert got['RESULT'] not in (0, 3002, 3003) and got['RETRY'] == 0, got

        # A relay that stalls: the login is never answered (3002), retried after the delay.
        rport, proc = relay(port)
        relays.append(proc)
        proc.send_signal(signal.SIGSTOP)
        got = gw_run(next(homes), rport, silent=True)
        assert got['RESULT'] == 3002 and got['RETRY'] == 1 and got['NEXT'] == RETRY_DELAY - 1, got
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=LIMIT)

        # A relay killed while the run waits on it: the line fails, the run is retried.
        rport, proc = relay(port)
        relays.append(proc)
        proc.send_signal(signal.SIGSTOP)
        run = gw_run(next(homes), rport, background=True)
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=LIMIT)
        out, _ = run.communicate(timeout=LIMIT)
        assert run.returncode == 0, out
        got = outcome(out)
        assert got['RESULT'] != 0 and got['RETRY'] == 1 and got['NEXT'] == RETRY_DELAY - 1, (got, out)

        # The partner is still there for the next run.
        got = gw_run(next(homes), port)
        assert got['RESULT'] == 0 and got['RETRY'] == 0, got

        # alice sends to bob through the gateway's account; a run brings it to bob here, once.
        script(server, partner_home, 'alice.tw', ['login alice al1ce expect 0'] +
            compose('m', 'Across', [to_bob], body, os.path.getsize(body)) + ['logout expect 0', 'closed'])
        home = next(homes)
        got = gw_run(home, port, receiver='bob')
        assert got['RESULT'] == 0 and got['STORED'] == 1 and got['FAILED'] == 0, got
        # The subject's head travels in the message's item record, which the run reads.
        assert got['MAIL'] == ['Across'], got
        got = gw_run(home, port, receiver='bob')
        assert got['RESULT'] == 0 and got['STORED'] == 0 and got['MAIL'] == ['Across'], got

        # A run that confirms by marking read (as a personal server's does) leaves the message
        # with the partner, which offers it no more.
        script(server, partner_home, 'alice.tw', ['login alice al1ce expect 0'] +
            compose('m', 'Kept', [to_bob], body, os.path.getsize(body)) + ['logout expect 0', 'closed'])
        for stored in (1, 0):
            got = gw_run(home, port, receiver='bob', by_update=True)
            assert got['RESULT'] == 0 and got['STORED'] == stored and got['MAIL'] == ['Across', 'Kept'], got
    finally:
        for proc in relays:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        server.quit()
    shutil.rmtree(base, ignore_errors=True)
    print('gateway e2e: OK')


if __name__ == '__main__':
    main()
