"""Mail to the users another site's sync made known here goes to that site's gateway.

  remote_names_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A, B and C as in the route-sync test (B has a gateway to each of the others, A and C
one to B, each definition naming its partner's site id), all under faketime from 23:59:50
(UTC). At midnight each site posts its directory and its routes; B's runs bring it A's and
C's users as remote names, A's run brings it the route to SiteC through B.

bob at B writes one message to "alice" and "carol", the names alone as he typed them: the
server finds them as remote names, and the message waits in the mailbox of each one's
gateway (toA and toC). A's run to B delivers it to alice and C's run to carol; each partner
is sent the other's name to show, not to deliver, so no copy or notice goes back.

At A the administrator adds "carol" of SiteC by hand (a site A reaches through its route) and
"zed" of no site A knows. alice writes to both: zed's name comes back to her at once as a
non-delivery notice that names no route, carol's copy waits for B in toB, B's run routes it
on to toC and C's run brings it to carol. Checked after the servers stop: nothing waits in
a gateway mailbox, and bob got no notice. Each step waits for the console line or the
listing it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from route_sync_e2e import define_gateways, three_sites, wait_route  # noqa: E402
from sitesync_e2e import listed as remote_names  # noqa: E402
from two_servers_e2e import LIMIT, SUBJECT_IN_ITEM, send, settle, wait_listed  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
FIRST = 'From bob to alice and carol'
SECOND = 'From alice to carol and zed'
NO_ROUTE = 'The forwarding server has no route defined for that site.'


def wait_known(site, names):
    """Waits, at most LIMIT seconds, until the site holds the names as remote names; answers
    them with their numbers."""
    deadline = time.monotonic() + LIMIT
    while True:
        known = remote_names(site, 'r')
        if all(name in known for name in names):
            return known
        # Each listing is a round trip through the console: the partner's script runs meanwhile.
        assert time.monotonic() < deadline, 'no remote names %r at %s: %r\n%s' % (
            names, site.name, known, site.server.text()[-3000:])


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'remote-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, c = three_sites(base)
    sites = (a, b, c)
    try:
        define_gateways(a, b, c)
        for site in sites:
            site.server.expect('MS: Full sync')
        # B's runs bring it A's and C's users, A's run the route to SiteC.
        # (one run at a time: each may bring its partner's run back over its line)
        for gateway in ('SiteA', 'SiteC'):
            ran = b.replicate(gateway)
            assert 'Error' not in ran, ran
            settle(a, b, c)
        wait_known(b, ('alice', 'carol'))
        ran = a.replicate('SiteB')
        assert 'Error' not in ran, ran
        settle(a, b, c)
        wait_route(a, 'SiteC')

        # bob names two users of two other sites: each copy waits for its own site's gateway.
        send(b, 'bob', 'b0b', ['alice', 'carol'], None, FIRST)
        head = FIRST[:SUBJECT_IN_ITEM]
        wait_listed(b, 'toA', 'pwa', head, 1)
        wait_listed(b, 'toC', 'pwc', head, 1)
        for site in (a, c):
            ran = site.replicate('SiteB')
            assert 'Error' not in ran, ran
            settle(a, b, c)
        for site, user, password in ((a, 'alice', 'al1ce'), (c, 'carol', 'c4rol')):
            # (delivered from the queue once the run that brought it has ended)
            wait_listed(site, user, password, head, 1)
            got, body = site.read(user, password, head)
            assert got == FIRST and 'Between two servers.' in body, (site.name, got, site.server.text()[-3000:])

        # Names the administrator adds at A: carol through the route, zed of no known site.
        names = os.path.join(a.home, 'names.txt')
        with open(names, 'w') as f:
            f.write('ADD remote "carol" "" "" "" "SiteC" 7\nADD remote "zed" "" "" "" "" 9\n')
        added = a.server.command('BATCH ' + names, 'Batch Admin: Done.')
        assert 'Error' not in added and 'not found' not in added, added
        send(a, 'alice', 'al1ce', ['carol', 'zed'], None, SECOND)
        head = SECOND[:SUBJECT_IN_ITEM]
        wait_listed(a, 'toB', 'pwb', head, 1)
        notice = 'NDN: ' + SECOND
        wait_listed(a, 'alice', 'al1ce', notice[:SUBJECT_IN_ITEM], 1)
        _, body = a.read('alice', 'al1ce', notice[:SUBJECT_IN_ITEM])
        assert re.search(r'zed.*' + re.escape(NO_ROUTE), body, re.S) and 'carol' not in body, body
        for site, gateway in ((b, 'SiteA'), (c, 'SiteB')):
            ran = site.replicate(gateway)
            assert 'Error' not in ran, ran
            settle(a, b, c)
        wait_listed(c, 'carol', 'c4rol', head, 1)
        got, _ = c.read('carol', 'c4rol', head)
        assert got == SECOND, (got, c.server.text()[-3000:])
    except AssertionError:
        # What each site said, for the step that failed.
        for site in sites:
            if site.server:
                site.server.command('CMD 10237', 'routes')  # reads what the site said meanwhile
                print('--- site %s:\n%s' % (site.name, site.server.text()[-4000:]), file=sys.stderr)
        raise
    finally:
        said = {}
        for site in sites:
            if site.server:
                said[site.name] = site.server
            site.stop()
    # Every copy left its gateway's mailbox, and no notice went back towards a sender.
    for site, account in ((b, 'toA'), (b, 'toC'), (a, 'toB'), (c, 'toB')):
        assert site.waiting(account) == [], (site.name, account, site.waiting(account), said[site.name].text()[-3000:])
    assert not [name for name, _ in b.waiting('bob') if name.startswith('NDN')], b.waiting('bob')
    # The new-mail bookkeeping went to the gateways' accounts, which have profiles to keep it.
    for name, server in said.items():
        assert 'Update Profile' not in server.text(), (name, server.text()[-3000:])
    shutil.rmtree(base, ignore_errors=True)
    print('remote names e2e: OK')


if __name__ == '__main__':
    main()
