"""A gateway run between two real servers whose line breaks in the middle of the mail.

  gateway_relay_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the two-server test; B's gateway "SiteA" reaches A through a
socat relay (one connection a relay), with a retry limit of 5 and a retry delay
of a minute. B runs under faketime four times as fast, so its time-outs and
retries come sooner. A user at A sends MESSAGES messages to bob at B through
toB's mailbox; "Replicate Now" at B starts the run. Once bob has some of them:
- the relay is stopped (SIGSTOP): B's run ends with 3002 (no reply) or 3003
  (nothing received) and is retried after the delay through a new relay;
- once the retried run has carried more, its relay is killed (SIGKILL): the
  run ends with a line failure and is retried again through a new relay;
- the runs go on (a run the queue stopped is started again) until nothing
  waits at A. Checked: every message is in bob's mailbox exactly once (one
  stored at B whose confirmation a break kept from A is offered again, and B
  confirms it without storing it twice), and after both servers stop, toB's
  mailbox at A holds nothing that waits.
Nothing sleeps: each step waits for the console line or the listing it needs,
at most LIMIT seconds.
"""
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import Site, definition, listed, number_field, send_many, settle, wait_listed, write_form  # noqa: E402
from gateway_e2e import LIMIT, free_port  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
MESSAGES = 120
SIZE = 16 * 1024
# Retries: up to 5, a minute apart (of B's clock).
RETRIES = {1413: number_field(5), 1415: number_field(60, True)}
CLOCK = '2026-12-12 10:00:00'
# Runs after the retried one that may be needed (a queue running low stops a run).
RUNS_MAX = 10


def relay(port, to_port):
    """socat on port to A, for one connection; once it says that it listens (a connection to
    try it would be the one connection the relay serves)."""
    proc = subprocess.Popen(['socat', '-d', '-d', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr' % port,
                             'TCP:127.0.0.1:%d' % to_port], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + LIMIT
    said = b''
    with selectors.DefaultSelector() as sel:
        sel.register(proc.stderr, selectors.EVENT_READ)
        while b'listening on' not in said:
            left = deadline - time.monotonic()
            assert left > 0 and sel.select(left), 'the relay never listened on %d: %r' % (port, said)
            chunk = os.read(proc.stderr.fileno(), 4096)
            assert chunk, 'the relay on %d ended early: %r' % (port, said)
            said += chunk
    return proc


def carried(b):
    """The messages bob at B lists (twscript sends "R_n" as "R n")."""
    return listed(b, 'bob', 'b0b', 'R ')


def wait_carried(b, count):
    """Waits until bob at B lists at least count of the messages (fewer than all): their names."""
    deadline = time.monotonic() + LIMIT
    while True:
        got = carried(b)
        assert len(got) < MESSAGES, 'the run carried everything before its line broke'
        if len(got) >= count:
            return got
        assert time.monotonic() < deadline, ('waited for %d messages at B' % count, b.server.text()[-3000:])


def failed_run(b, reason):
    """Waits for the end of B's run: the line it ended with."""
    ran = b.server.expect('Gateway SiteA completed.')
    m = re.search(r'\] Gateway Error (\d+) - ', ran)
    assert m, (reason, ran[-3000:])
    return int(m.group(1))


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'relay-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('far', 'pw'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    to_a = b.settings(a, 'toB', 'pwb')
    port = free_port()
    with open(os.path.join(b.home, 'TWP', 'toA.twp'), 'w') as f:
        f.write('SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d\r\n' % port)
    relays = []
    try:
        a.start()
        b.start(CLOCK)
        write_form(b, 'ADMIN', b.admin, 'SiteA', {**definition('SiteA', 'toA', to_a), **RETRIES})
        send_many(a, 'far', 'bob', 'toB', MESSAGES, SIZE, 'R', 'pwb')

        # The relay stalls in the middle of the run: no reply, nothing received.
        relays.append(relay(port, a.port))
        b.server.command('CMD 10105', 'Gateway SiteA start (Forced)')
        before = len(wait_carried(b, 3))
        relays[-1].send_signal(signal.SIGSTOP)
        code = failed_run(b, 'stalled')
        assert code in (3002, 3003), code
        relays[-1].kill()
        relays[-1].wait(timeout=LIMIT)

        # The retry goes through a new relay, which dies in the middle of the run.
        relays.append(relay(port, a.port))
        b.server.expect('Gateway SiteA start (')
        before = len(wait_carried(b, before + 3))
        relays[-1].kill()
        relays[-1].wait(timeout=LIMIT)
        code = failed_run(b, 'killed')
        assert code not in (0, 3010), code

        # The next retry finds a relay again; runs go on until nothing waits at A.
        relays.append(relay(port, a.port))
        b.server.expect('Gateway SiteA start (')
        ran = b.server.expect('Gateway SiteA completed.')
        assert 'Error' not in ran, ran[-3000:]
        runs = 0
        while listed(a, 'toB', 'pwb', 'R '):
            # A run the queue stopped left the rest with A.
            runs += 1
            assert runs <= RUNS_MAX, 'the runs did not carry every message'
            settle(b)
            relays.append(relay(port, a.port))
            b.replicate('SiteA')
        try:
            wait_listed(b, 'bob', 'b0b', 'R ', MESSAGES)
        except AssertionError:
            missing = sorted(set('R %d' % n for n in range(MESSAGES)) - set(carried(b)))
            # An item record left empty in bob's mailbox hides a message that is stored.
            empty = listed(b, 'bob', 'b0b', '').count('')
            b.server.command('CMD 10237', 'routes')
            raise AssertionError(('missing at B', missing, 'items without a name', empty, b.server.text()[-6000:]))
        names = carried(b)
        assert set(names) == set('R %d' % n for n in range(MESSAGES)), \
            sorted(set('R %d' % n for n in range(MESSAGES)) - set(names))
        # A message stored here whose confirmation a break kept from A comes again: it is
        # confirmed, not stored a second time.
        twice = sorted(n for n in set(names) if names.count(n) > 1)
        assert not twice and len(names) == MESSAGES, ('stored more than once', twice, b.server.text()[-6000:])
        offered_again = b.server.text().count('was taken on an earlier run')
        print('messages offered again and confirmed without storing:', offered_again)
    finally:
        for proc in relays:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for site in (a, b):
            site.stop()
    # Nothing waits for B any more at A.
    left = a.waiting('toB')
    assert left == [], left
    shutil.rmtree(base, ignore_errors=True)
    print('gateway relay e2e: OK')


if __name__ == '__main__':
    main()
