"""The multi-site setup an administrator writes with form 104 is what the server syncs by.

  multisite_setup_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

One site under faketime from 10:00 (UTC). Without a setup the console's route list (CMD
10237) names the next full sync at the coming midnight and no demand sync. The administrator
then writes form 104: full sync every 6 hours, demand sync on after 2 minutes, a sync site and
a hop limit; the list names 12:00 at once. A script alice mails to batch administration is
named on the console ("Batch Admin message from alice") and stops without a password. A user added and deleted by batch
administration schedules the demand sync two minutes on (one sync for both). A route added
by batch administration is in the list at once, and gone from it once deleted; one over more
hops than the limit, or to no site, is refused ("MS: Route reject") and not written at all. After a
restart the list names 12:00 again (the setup is kept). A user
who is no administrator cannot make the form. A second form turns full sync off: the list says
none. Each step waits for the console line it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import Site, number_field, text_field, write_form  # noqa: E402
from gateway_e2e import compose, name_id, script  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
START = '2026-12-12 10:00:00'
FORM_MULTI_SITE = 104
KIND_PROCESS = 15  # a recipient that is a process of the server (batch administration)


def sync_times(site):
    """(next full sync, next demand sync) as the console's route list names them."""
    text = site.server.command('CMD 10237', 'Next demand sync at: ')
    full = re.findall(r'Next full sync at: ([^.\n]*)\.', text)
    demand = site.server.expect('.')[:-1].strip()
    assert full, text
    return full[-1], demand


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'setup-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce')])
    try:
        a.start(START)
        assert sync_times(a) == ('2026-12-13 00:00', 'none'), sync_times(a)
        setup = {1401: number_field(1), 1402: number_field(1),
                 1403: number_field(6, wide=True), 1404: number_field(1),
                 1405: number_field(2, wide=True), 1406: number_field(0),
                 1409: number_field(1), 1410: number_field(1), 1411: text_field('SiteHub'),
                 1414: number_field(3, wide=True)}
        write_form(a, 'ADMIN', a.admin, 'Setup', setup, form=FORM_MULTI_SITE)
        assert sync_times(a) == ('2026-12-12 12:00', 'none'), sync_times(a)
        # With multi-site synchronisation on, a script a user who is no administrator mails to
        # batch administration is named on the console, and stops at its first line.
        to = os.path.join(a.home, 'to-batch.bin')
        with open(to, 'wb') as f:
            f.write(name_id('Batch Admin', 1, KIND_PROCESS))
        body = os.path.join(a.home, 'script.txt')
        with open(body, 'wb') as f:
            f.write(b'WRITE not run\r')
        script(a.server, a.home, 'script.tw', ['login alice al1ce expect 0'] +
               compose('m', 'Script', [to], body, os.path.getsize(body)) + ['logout expect 0', 'closed'])
        a.server.expect('Batch Admin message from alice')
        a.server.expect('Batch processing stopped (No password).')
        a.server.expect('Batch Admin: Done.')
        # A directory change asks for the demand sync: two minutes after the change (the clock
        # runs faster than the real one, so a few minutes more at most).
        batch = os.path.join(a.home, 'change.txt')
        with open(batch, 'w') as f:
            f.write('ADD network "bob" "Bob" "B" "Bob" "" "b0b" "" "" ""\n')
        out = a.server.command('BATCH ' + batch, 'Batch Admin: Done.')
        assert "Add: Added '" in out, out
        full, demand = sync_times(a)
        assert full == '2026-12-12 12:00' and '2026-12-12 10:02' <= demand <= '2026-12-12 10:10', (full, demand)
        with open(batch, 'w') as f:
            f.write('DEL bob\n')
        out = a.server.command('BATCH ' + batch, 'Batch Admin: Done.')
        assert "Del: Deleted 'bob'" in out, out
        assert sync_times(a) == (full, demand), 'a pending demand sync is not moved'
        # A route over more hops than the limit, or to no site, is refused and nothing is
        # written: deleting it finds no entry.
        for line, said, listed in (('ADD route "Farside" 77 2', "Add: Added 'Farside'", r'1 routes\s+Farside\s+77\s+2\s'),
                                   ('DEL Farside', "Del: Deleted 'Farside'", r'0 routes\s+Next full sync'),
                                   ('ADD route "Faraway" 78 4', 'MS: Route reject: Faraway', r'0 routes\s+Next full sync'),
                                   ('ADD route "Nowhere" 0 1', 'MS: Route reject: Nowhere', r'0 routes\s+Next full sync'),
                                   ('DEL Faraway', "Del: Error 1003 deleting 'Faraway'", r'0 routes\s+Next full sync'),
                                   ('DEL Nowhere', "Del: Error 1003 deleting 'Nowhere'", r'0 routes\s+Next full sync')):
            with open(batch, 'w') as f:
                f.write(line + '\n')
            out = a.server.command('BATCH ' + batch, 'Batch Admin: Done.')
            assert said in out, out
            assert 'Added' not in out or 'Farside' in out, out
            assert 'Deleted' not in out or 'Farside' in out, out
            routes = a.server.command('CMD 10237', 'Next demand sync at: ')
            a.server.expect('.')
            assert re.search(listed, routes), routes
        write_form(a, 'alice', 'al1ce', 'Setup2', {1401: number_field(0)}, form=FORM_MULTI_SITE, refused='1030')
        a.start(START)
        assert sync_times(a) == ('2026-12-12 12:00', 'none'), sync_times(a)
        write_form(a, 'ADMIN', a.admin, 'Setup3', {1401: number_field(0)}, form=FORM_MULTI_SITE)
        assert sync_times(a) == ('none', 'none'), sync_times(a)
    finally:
        a.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('multi-site setup e2e: OK')


if __name__ == '__main__':
    main()
