"""A site learns the sites its partner reaches: the route sync of the full sync.

  route_sync_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A, B and C as in the three-site test: B has a gateway to each of the others, A and C
one to B. All three run under faketime from 23:59:50 (UTC). At midnight each posts, beside
its directory, a route script to its gateways' mailboxes: B tells A of SiteC and C of SiteA
(a site it reaches directly, hops 0 plus the gateway's remote limit of 50), and tells neither
of the partner's own site. A's run to B carries B's script; once batch administration has
run it, A's console route list (CMD 10237) shows SiteC with C's site id and 50 hops, running
through A's gateway SiteB (whose run brought it), and no route to A or B. B keeps no route: it reaches both by gateways of their own. Each step waits
for the console line it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import LIMIT, Site, definition, number_field, settle, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
START = '2026-12-12 23:59:50'


def routes(site):
    """The console's route list: {site name: (site id, hops)}."""
    text = site.server.command('CMD 10237', 'Next demand sync at: ')
    site.server.expect('.')
    listing = text[text.rfind(' routes\n'):]
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r'^(\S+)\s+(\d+)\s+(\d+)\s+\[', listing, re.M)}


def carriers(site):
    """The console's route list: {site name: the gateway the route runs through}."""
    text = site.server.command('CMD 10237', 'Next demand sync at: ')
    site.server.expect('.')
    listing = text[text.rfind(' routes\n'):]
    return {m.group(1): m.group(2) for m in re.finditer(r'^(\S+)\s+\d+\s+\d+\s+\[([^\]]*)\]', listing, re.M)}


def wait_route(site, name):
    """Waits, at most LIMIT seconds, until the site's route list names the route."""
    deadline = time.monotonic() + LIMIT
    while True:
        known = routes(site)
        if name in known:
            return known
        # Each asking is a round trip through the console: the script runs meanwhile.
        assert time.monotonic() < deadline, 'no route to %s at %s: %r\n%s' % (
            name, site.name, known, site.server.text()[-3000:])


def three_sites(base):
    """Sites A (alice), B (bob) and C (carol) under base, each with the accounts its partners'
    gateways log in as."""
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa'), ('toC', 'pwc')])
    c = Site(base, 'C', 333, [('carol', 'c4rol'), ('toB', 'pwd')])
    return a, b, c


def define_gateways(a, b, c):
    """Starts the three sites on the real clock, has their administrators define the gateways
    (B one to each of the others, A and C one to B), then starts them all again under faketime
    from START."""
    for site in (a, b, c):
        site.start()

    # Each definition names its partner's site id, which the route script passes on.
    def gateway(name, account, settings, site_id):
        fields = definition(name, account, settings)
        fields[1425] = number_field(site_id, True)
        return fields
    write_form(a, 'ADMIN', a.admin, 'SiteB', gateway('SiteB', 'toB', a.settings(b, 'toA', 'pwa'), 222))
    write_form(c, 'ADMIN', c.admin, 'SiteB', gateway('SiteB', 'toB', c.settings(b, 'toC', 'pwc'), 222))
    write_form(b, 'ADMIN', b.admin, 'SiteA', gateway('SiteA', 'toA', b.settings(a, 'toB', 'pwb'), 111))
    write_form(b, 'ADMIN', b.admin, 'SiteC', gateway('SiteC', 'toC', b.settings(c, 'toB', 'pwd'), 333))
    for site in (a, b, c):
        site.start(START)


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'routes-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, c = three_sites(base)
    sites = (a, b, c)
    try:
        define_gateways(a, b, c)
        assert routes(a) == {} and routes(b) == {}, (routes(a), routes(b))
        # Midnight: each site posts its directory and its routes to its gateways' mailboxes.
        for site in sites:
            site.server.expect('MS: Full sync')
        # A's run to B carries B's scripts for A.
        a.replicate('SiteB')
        settle(a, b)
        known = wait_route(a, 'SiteC')
        assert known == {'SiteC': (333, 50)}, known
        # The route runs through the gateway whose run brought it.
        assert carriers(a) == {'SiteC': 'SiteB'}, carriers(a)
        c.replicate('SiteB')
        settle(c, b)
        known = wait_route(c, 'SiteA')
        assert known == {'SiteA': (111, 50)}, known
        assert carriers(c) == {'SiteA': 'SiteB'}, carriers(c)
        # B reaches both by its own gateways: no route.
        assert routes(b) == {}, routes(b)
        print('routes at A:', routes(a), 'at C:', routes(c))
    finally:
        for site in sites:
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('route sync e2e: OK')


if __name__ == '__main__':
    main()
