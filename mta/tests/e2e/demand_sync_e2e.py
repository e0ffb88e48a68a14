"""A user added or removed at one site reaches the other by a demand synchronisation.

  demand_sync_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the two-server test, each with a gateway to the other. A's administrator
writes the multi-site setup (form 104): no full sync, demand sync one second after a change.
A runs under faketime, its clock four times as fast. Adding the user "dave" at A schedules a
demand sync (the console's route list names it) and the next periodic pass posts A's directory
to its gateway's mailbox ("MS: Demand sync"); B's run to A carries it and B lists dave as a
remote name. Removing dave at A does the same again, and dave is gone at B while alice stays.
The scripts B ran are deleted then: no message file stays in the mailbox folder of B's gateway
account, and B's console reports no message it could not delete.
Each step waits for the console line it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from multisite_setup_e2e import sync_times  # noqa: E402
from sitesync_e2e import listed, synced, two_sites  # noqa: E402
from two_servers_e2e import definition, number_field, settle, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
START = '2026-12-12 10:00:00'
FORM_MULTI_SITE = 104
DAVE = 'ADD network "dave" "dave" "X" "dave" "" "d4ve" "" "" ""'


def batch(site, name, lines):
    """Runs the lines as a batch script at the site's console; the console's answer."""
    path = os.path.join(site.home, name)
    with open(path, 'w') as f:
        f.write(''.join(line + '\n' for line in lines))
    return site.server.command('BATCH ' + path, 'Batch Admin: Done.')


def kept_messages(site):
    """The message files left in the folder of the site's gateway account's mailbox (the server
    stopped)."""
    folder = os.path.dirname(site.homes['toA'][1])
    return sorted(name for name in os.listdir(folder) if re.search(r'\.M\d\d$', name))


def carried(a, b):
    """A's demand sync is posted; B's run to A takes it and B runs it: B's remote names."""
    a.server.expect('MS: Demand sync')
    start = len(b.server.out)
    b.replicate('SiteA')
    settle(a, b)
    synced(b, start)
    return listed(b, 'r')


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'demand-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, to_a, to_b = two_sites(base)
    try:
        a.start()
        b.start()
        # Each definition names its partner's site id, which the remote names are stamped with.
        write_form(a, 'ADMIN', a.admin, 'SiteB', {**definition('SiteB', 'toB', to_b), 1425: number_field(222, True)})
        write_form(b, 'ADMIN', b.admin, 'SiteA', {**definition('SiteA', 'toA', to_a), 1425: number_field(111, True)})
        # No full sync; a demand sync one second (unit 3) after a change.
        setup = {1401: number_field(0), 1402: number_field(1), 1405: number_field(1, wide=True),
                 1406: number_field(3)}
        write_form(a, 'ADMIN', a.admin, 'Setup', setup, form=FORM_MULTI_SITE)
        a.start(START)
        assert sync_times(a) == ('none', 'none'), sync_times(a)

        out = batch(a, 'add.txt', [DAVE])
        assert "Add: Added 'dave'" in out, out
        full, demand = sync_times(a)
        assert full == 'none' and re.match(r'\d{4}-\d\d-\d\d \d\d:\d\d$', demand), (full, demand)
        known = carried(a, b)
        assert 'dave' in known and 'alice' in known and 'bob' not in known, known

        out = batch(a, 'del.txt', ['DEL dave'])
        assert "Del: Deleted 'dave'" in out, out
        known = carried(a, b)
        assert 'dave' not in known and 'alice' in known, known
        print('known at B:', sorted(known))
        receiver = b.server
    finally:
        for site in (a, b):
            site.stop()
    # Once run, the sync scripts B took are deleted: its console reports no message it could
    # not delete, and the gateway account's mailbox folder holds no message file.
    console = receiver.text()
    assert 'MTA: Physdelete' not in console and 'Object kept' not in console, console[-6000:]
    left = kept_messages(b)
    assert not left, left
    shutil.rmtree(base, ignore_errors=True)
    print('demand sync e2e: OK')


if __name__ == '__main__':
    main()
