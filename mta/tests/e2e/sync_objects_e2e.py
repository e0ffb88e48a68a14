"""A partner's gateway run takes a site's directory and routes from the site's sync conferences.

  sync_objects_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the site-sync test, on the real clock (no sync falls due, so no script goes
as mail). A also has a gateway "SiteC" to a third site (id 333) that never runs. A's
administrator makes the conferences "_TW_DirSync" and "_TW_SiteSync" over the wire: A lists a
sync item in each, an object made afresh at every open. B's gateway to A walks A's sync passes
too (pass mode 2): the run opens both items, which A fills for B's gateway: the directory's
("PW" with the password B logs in with, "XS", an "AN" line per user, "DELALL remote") and the
sites' ("PW", "XS", an "AR" line for SiteC with A's remote limit of 50 as its hops, "DELALL
route"); B's batch administration runs both: B lists A's users as remote names with their
numbers at A, and its console's route list shows SiteC (333, 50 hops) and no route to A. The
run confirmed each item by marking it read, so B's next run takes nothing from there; a user
added at A afterwards is not known at B until A's next sync, or until A's administrator asks
for a manual sync ("SYNC SiteB" at A's console), after which B's next run takes both items
again and knows the new user. Defining A's gateway to B again does the same.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import script  # noqa: E402
from route_sync_e2e import routes, wait_route  # noqa: E402
from sitesync_e2e import define_gateways, listed, synced, two_sites  # noqa: E402
from two_servers_e2e import SCRATCH, definition, number_field, settle, write_form  # noqa: E402

DESKTOP = 10  # the desktop's ObjID in a session
BEGIN = b'Batch Admin: Begin GW Sync'
SYNC_CONFERENCES = (b'_TW_DirSync', b'_TW_SiteSync')


def make_conferences(site, names):
    """The site's administrator makes a conference of each name on his desktop. (The names go
    from files: a script's text would turn their underscores into blanks.)"""
    lines = ['login ADMIN %s expect 0' % site.admin]
    for number, name in enumerate(names):
        path = os.path.join(site.home, 'conf-name-%d.bin' % number)
        with open(path, 'wb') as f:
            f.write(bytes([len(name)]) + name)
        lines.append('call 13 b0=1 f1=%s:0:%d w26=%d w28=1 expect 0' % (path, len(name) + 1, DESKTOP))
    script(site.server, site.home, 'conf.tw', lines + ['logout expect 0', 'closed'])


def main():
    base = os.path.join(SCRATCH, 'syncobj-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, to_a, to_b = two_sites(base, [('toC', 'pwc')])
    try:
        define_gateways(a, b, to_a, to_b, pass_mode=2)
        to_c = definition('SiteC', 'toC', 'SiteC.tws')
        to_c[1425] = number_field(333, True)
        write_form(a, 'ADMIN', a.admin, 'SiteC', to_c)
        at_a = listed(a, 'a')
        assert 'alice' in at_a and listed(b, 'r') == {} and routes(b) == {}, (at_a, routes(b))
        make_conferences(a, SYNC_CONFERENCES)
        # B's run takes A's directory and A's routes on its sync passes.
        start = len(b.server.out)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        settle(a, b)
        try:
            # Both scripts run to their ends before B is asked (a console batch meanwhile would
            # take a script's end for its own).
            synced(b, start)
            synced(b, b.server.out.find(BEGIN, start) + len(BEGIN))
            known_routes = wait_route(b, 'SiteC')
        except AssertionError:
            print(a.server.text()[-6000:])  # what A served
            raise
        assert known_routes == {'SiteC': (333, 50)}, known_routes
        known = listed(b, 'r')
        for name in ('alice', 'toB'):
            assert known.get(name) == at_a[name], (name, at_a, known, b.server.text()[-3000:])
        assert 'bob' not in known, known
        # One script from each conference, none by mail.
        assert b.server.out[start:].count(BEGIN) == 2, b.server.text()[-3000:]
        # Taken once: the next run finds both items read. A user added at A meanwhile waits for
        # A's next sync.
        with open(os.path.join(a.home, 'add.txt'), 'w') as f:
            f.write('ADD network "carol" "carol" "" "" "" "cr0l" "" "" ""\n')
        a.server.command('BATCH ' + os.path.join(a.home, 'add.txt'), 'Batch Admin: Done.')
        assert 'carol' in listed(a, 'a')
        start = len(b.server.out)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        settle(a, b)
        known = listed(b, 'r')
        assert 'carol' not in known and BEGIN not in b.server.out[start:], (known, b.server.text()[-3000:])
        assert routes(b) == {'SiteC': (333, 50)}, routes(b)
        # A's administrator asks for a manual sync: B's next run takes both items again, and
        # with them carol.
        said = a.server.command('SYNC SiteB', 'take this site')
        assert 'SYNC: 1 partner' in said, said
        start = len(b.server.out)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        settle(a, b)
        synced(b, start)
        synced(b, b.server.out.find(BEGIN, start) + len(BEGIN))
        known = listed(b, 'r')
        assert known.get('carol') == listed(a, 'a')['carol'], (known, b.server.text()[-3000:])
        assert b.server.out[start:].count(BEGIN) == 2, b.server.text()[-3000:]
        # Defined again, A's gateway to B subscribes B's account afresh: B's next run takes both
        # items once more. (Another document of the form: the first keeps its name.)
        write_form(a, 'ADMIN', a.admin, 'SiteB2', definition('SiteB', 'toB', to_b))
        start = len(b.server.out)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        settle(a, b)
        synced(b, start)
        synced(b, b.server.out.find(BEGIN, start) + len(BEGIN))
        assert b.server.out[start:].count(BEGIN) == 2, b.server.text()[-3000:]
        assert b'Dir Sync' not in a.server.out and b'Route Sync' not in a.server.out, a.server.text()[-3000:]
    finally:
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('sync objects e2e: OK')


if __name__ == '__main__':
    main()
