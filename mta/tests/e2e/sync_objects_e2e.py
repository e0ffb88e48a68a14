"""A partner's gateway run takes a site's directory from the site's sync conference.

  sync_objects_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the site-sync test, on the real clock (no sync falls due, so no directory
script goes as mail). A's administrator makes the conference "_TW_DirSync" over the wire: A lists
its sync item there, an object made afresh from A's directory at every open. B's gateway to A
walks A's sync pass too (pass mode 2): the run opens the item, which A fills for B's gateway
("PW" with the password B logs in with, "XS", an "AN" line per user, "DELALL remote"), and B's
batch administration runs it: B lists A's users as remote names with their numbers at A. The
run confirmed the item by marking it read, so B's next run takes nothing from there; a user
added at A afterwards is not known at B until A's next sync.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import script  # noqa: E402
from sitesync_e2e import listed, synced, two_sites  # noqa: E402
from two_servers_e2e import SCRATCH, definition, number_field, settle, write_form  # noqa: E402

DESKTOP = 10  # the desktop's ObjID in a session
BEGIN = b'Batch Admin: Begin GW Sync'
SYNC_CONFERENCE = b'_TW_DirSync'


def main():
    base = os.path.join(SCRATCH, 'syncobj-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, to_a, to_b = two_sites(base)
    try:
        a.start()
        b.start()
        write_form(a, 'ADMIN', a.admin, 'SiteB', definition('SiteB', 'toB', to_b))
        sync_pass = definition('SiteA', 'toA', to_a)
        sync_pass[1416] = number_field(2)
        write_form(b, 'ADMIN', b.admin, 'SiteA', sync_pass)
        at_a = listed(a, 'a')
        assert 'alice' in at_a and listed(b, 'r') == {}, at_a
        # A's administrator makes the sync conference; its sync item is listed at once. (The
        # name goes from a file: a script's text would turn its underscores into blanks.)
        name = os.path.join(a.home, 'sync-name.bin')
        with open(name, 'wb') as f:
            f.write(bytes([len(SYNC_CONFERENCE)]) + SYNC_CONFERENCE)
        script(a.server, a.home, 'conf.tw', ['login ADMIN %s expect 0' % a.admin,
                                             'call 13 b0=1 f1=%s:0:%d w26=%d w28=1 expect 0' % (
                                                 name, len(SYNC_CONFERENCE) + 1, DESKTOP),
                                             'logout expect 0', 'closed'])
        # B's run takes A's directory on its sync pass.
        start = len(b.server.out)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        settle(a, b)
        try:
            synced(b, start)
        except AssertionError:
            print(a.server.text()[-6000:])  # what A served
            raise
        known = listed(b, 'r')
        for name in ('alice', 'toB'):
            assert known.get(name) == at_a[name], (name, at_a, known, b.server.text()[-3000:])
        assert 'bob' not in known, known
        # Taken once: the next run finds the item read. A user added at A meanwhile waits for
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
        assert b'Dir Sync' not in a.server.out, a.server.text()[-3000:]
    finally:
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('sync objects e2e: OK')


if __name__ == '__main__':
    main()
