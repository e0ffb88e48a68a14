"""Two running servers make each other's users known by the directory synchronisation.

  sitesync_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the two-server test, each with a gateway to the other named for the
other's site. Both servers then run under faketime from 23:59:50 (UTC), their clocks four
times as fast: at midnight each server's full sync posts its directory (the gateway's
password, "XS" with its site id, an "AN" line per user, "DELALL remote") to its gateway's
mailbox, and logs it. Each gateway run then carries the other site's script, which batch
administration runs at the gateway's level: at B "LIST r" shows A's users as remote names
with their numbers at A, and at A B's users; neither site lists its own users as remote.
"""
import os
import re
import select
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import LIMIT, Site, definition, number_field, settle, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
START = '2026-12-12 23:59:50'


def listed(site, options):
    """The names batch "LIST" with the options lists as remote names at the site: {name: number}
    ("r" the remote names it holds, "a" its own users as a directory sync lists them)."""
    script = os.path.join(site.home, 'list-%s.txt' % options)
    with open(script, 'w') as f:
        f.write('LIST %s\n' % options)
    out = site.server.command('BATCH ' + script, 'Batch Admin: Done.')
    return {m.group(1): int(m.group(2)) for m in re.finditer(r'ADD remote "([^"]*)" "[^"]*" "[^"]*" "" "[^"]*" (\d+)', out)}


def synced(site, start=0):
    """Waits, at most LIMIT seconds, until the site has run its partner's directory script (one
    that began after byte start of its console output) to its end: the "Batch Admin: Done."
    after "Begin GW Sync". The script runs on in the server after the gateway run that brought
    it has ended, and the console lines read meanwhile may have passed it; the next console
    command reads on from there."""
    server = site.server
    begin, done = b'Batch Admin: Begin GW Sync', b'Batch Admin: Done.'
    deadline = time.monotonic() + LIMIT
    while True:
        at = server.out.find(begin, start)
        end = server.out.find(done, at) if at >= 0 else -1
        if end >= 0:
            break
        left = deadline - time.monotonic()
        ready = select.select([server.fd], [], [], left)[0] if left > 0 else []
        chunk = b''
        if ready:
            try:
                chunk = os.read(server.fd, 65536)
            except OSError:  # the server has ended
                pass
        assert chunk, 'site %s did not run its partner\'s directory script to its end:\n%s' % (
            site.name, server.text()[-3000:])
        server.out += chunk
    server.mark = max(server.mark, end + len(done))


def two_sites(base, more_at_a=()):
    """Sites A (alice, and the accounts more_at_a: (user, password)) and B (bob) under base, each
    with the account the other's gateway logs in as: (a, b, B's settings document that reaches
    A, A's that reaches B)."""
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')] + list(more_at_a))
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    return a, b, b.settings(a, 'toB', 'pwb'), a.settings(b, 'toA', 'pwa')


def define_gateways(a, b, to_a, to_b, pass_mode=1):
    """Starts both sites on the real clock and has each administrator define the gateway to the
    other site, named for it; B's walks A with pass_mode (2: the sync passes after the mail)."""
    a.start()
    b.start()
    write_form(a, 'ADMIN', a.admin, 'SiteB', definition('SiteB', 'toB', to_b))
    to_site_a = definition('SiteA', 'toA', to_a)
    to_site_a[1416] = number_field(pass_mode)
    write_form(b, 'ADMIN', b.admin, 'SiteA', to_site_a)


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'sync-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, to_a, to_b = two_sites(base)
    try:
        define_gateways(a, b, to_a, to_b)
        before = {site.name: listed(site, 'a') for site in (a, b)}
        assert 'alice' in before['A'] and 'bob' in before['B'], before
        assert listed(a, 'r') == {} and listed(b, 'r') == {}
        for site in (a, b):
            site.start(START)
        # Midnight: each site posts its directory to its gateway's mailbox.
        for site in (a, b):
            site.server.expect('MS: Full sync')
        # Each gateway run carries the partner's script.
        b.replicate('SiteA')
        settle(a, b)
        a.replicate('SiteB')
        settle(a, b)
        for site in (a, b):
            synced(site)
        at_b, at_a = listed(b, 'r'), listed(a, 'r')
        for site, known, names in ((b, at_b, ('alice', 'toB')), (a, at_a, ('bob', 'toA'))):
            partner = 'A' if site is b else 'B'
            for name in names:
                assert known.get(name) == before[partner][name], (name, before[partner], known,
                                                                 site.server.text()[-3000:])
        print('known at B:', sorted(at_b.items()), 'at A:', sorted(at_a.items()))
        # No site learns its own users as remote.
        assert 'bob' not in at_b and 'alice' not in at_a, (at_a, at_b)
    finally:
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('site sync e2e: OK')


if __name__ == '__main__':
    main()
