"""Two real servers whose gateways run on their own timetables.

  scheduled_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in two_servers_e2e.py, each server started under faketime at
03:59:50 (UTC) with its clock running four times as fast. Each administrator
defines the gateway to the other site with one daily window, 04:00 to 05:00,
of 30 runs (one every two minutes), and no forced run. A user at each site sends a message through the
other site's account before the window opens; the scheduler then starts a
gateway by itself ("start (Scheduled)"), the other's comes along when the first
calls in ("TwoWay") or on its own timetable, and the messages arrive both ways
with their whole subjects. Nothing sleeps: each step waits for the console line or
the reply it needs, at most LIMIT seconds.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import SUBJECT_IN_ITEM, SUBJECTS, Site, definition, number_field, send, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
START = '2026-12-12 03:59:50'
# The daily window (kind 1) 04:00 to 05:00 with 30 runs, one every two minutes, as the
# definition's first timetable entry: the first run is due two minutes after the definition.
WINDOW = {1431: number_field(1), 1433: number_field(4), 1434: number_field(0), 1435: number_field(5),
          1436: number_field(0), 1437: number_field(30)}


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'timed-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    to_a, to_b = b.settings(a, 'toB', 'pwb'), a.settings(b, 'toA', 'pwa')
    try:
        for site in (a, b):
            site.start(START)
        write_form(a, 'ADMIN', a.admin, 'SiteB', {**definition('SiteB', 'toB', to_b), **WINDOW})
        write_form(b, 'ADMIN', b.admin, 'SiteA', {**definition('SiteA', 'toA', to_a), **WINDOW})
        send(a, 'alice', 'al1ce', ['bob'], 'toB', SUBJECTS['A'])
        send(b, 'bob', 'b0b', ['alice'], 'toA', SUBJECTS['B'])
        # Nobody asks for a run: a scheduler starts its gateway when the window opens. The
        # other site's run may come along when the first calls in while mail waits (TwoWay).
        reasons = []
        for site, gateway in ((a, 'SiteB'), (b, 'SiteA')):
            before = site.server.expect('Gateway %s start (' % gateway)
            reasons.append(site.server.expect(')'))
            assert reasons[-1] in ('Scheduled)', 'TwoWay)'), (reasons, before)
            ran = site.server.expect('Gateway %s completed.' % gateway)
            assert 'Error' not in ran, ran
        assert 'Scheduled)' in reasons, reasons
        for site, user, password, sender in ((b, 'bob', 'b0b', 'A'), (a, 'alice', 'al1ce', 'B')):
            got, _ = site.read(user, password, SUBJECTS[sender][:SUBJECT_IN_ITEM])
            assert got == SUBJECTS[sender], (got, site.server.text()[-3000:])
    finally:
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('scheduled e2e: OK')


if __name__ == '__main__':
    main()
