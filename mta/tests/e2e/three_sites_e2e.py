"""Mail relayed through a middle site: A -> B -> C.

  three_sites_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Three fresh post offices, sites A, B and C (as in the two-server test). B has a
gateway to each of the others ("SiteA" with the account toA, "SiteC" with toC);
A and C each have a gateway "SiteB" to B. alice at A writes one message to
"carol,SiteC" and "bob,SiteB" through toB's mailbox. B's run to A takes it: bob's
copy is delivered at B as soon as that run has ended, and the copy for C is
delivered into toC's mailbox at B, from which a run of C's gateway takes it to
carol (the one B's replicate brings about, or the one C's replicate starts), who alone receives it there (bob's name reaches C to be shown, not
delivered: no notice comes back). Checked after the servers stop: nothing waits
in the gateway mailboxes, and B's shutdown found nothing left in its delivery
queue (before, mail routed on through B waited there until B stopped). A second
message to C alone goes the same way. Each step waits for the console line or the
listing it needs, at most LIMIT seconds.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import SUBJECT_IN_ITEM, Site, definition, send, settle, wait_listed, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
SUBJECT = 'From alice at A through B on to carol at C'
SECOND = 'Only for carol at C'


def main():
    base = os.path.join(SCRATCH, 'three-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa'), ('toC', 'pwc')])
    c = Site(base, 'C', 333, [('carol', 'c4rol'), ('toB', 'pwd')])
    sites = (a, b, c)
    stopped = {}
    try:
        for site in sites:
            site.start()
        write_form(a, 'ADMIN', a.admin, 'SiteB', definition('SiteB', 'toB', a.settings(b, 'toA', 'pwa')))
        write_form(c, 'ADMIN', c.admin, 'SiteB', definition('SiteB', 'toB', c.settings(b, 'toC', 'pwc')))
        write_form(b, 'ADMIN', b.admin, 'SiteA', definition('SiteA', 'toA', b.settings(a, 'toB', 'pwb')))
        write_form(b, 'ADMIN', b.admin, 'SiteC', definition('SiteC', 'toC', b.settings(c, 'toB', 'pwd')))

        send(a, 'alice', 'al1ce', ['carol,SiteC', 'bob,SiteB'], 'toB', SUBJECT)
        # (delivered at A into the mailbox B's run reads)
        wait_listed(a, 'toB', 'pwb', SUBJECT[:SUBJECT_IN_ITEM], 1)
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        # bob at B has it once the run has ended; the copy for C went into toC's mailbox (a
        # run to C that the replicate started too may have carried it already).
        wait_listed(b, 'bob', 'b0b', SUBJECT[:SUBJECT_IN_ITEM], 1)
        settle(a, b, c)
        # One run of C's gateway carries it to carol.
        ran = c.replicate('SiteB')
        assert 'Error' not in ran, ran
        settle(b, c)
        got, body = c.read('carol', 'c4rol', SUBJECT[:SUBJECT_IN_ITEM])
        assert got == SUBJECT and 'Between two servers.' in body, (got, c.server.text()[-3000:])

        # A message for C alone moves the same way.
        send(a, 'alice', 'al1ce', ['carol,SiteC'], 'toB', SECOND)
        wait_listed(a, 'toB', 'pwb', SECOND[:SUBJECT_IN_ITEM], 1)
        b.replicate('SiteA')
        settle(a, b, c)
        c.replicate('SiteB')
        settle(b, c)
        got, _ = c.read('carol', 'c4rol', SECOND[:SUBJECT_IN_ITEM])
        assert got == SECOND, got
    finally:
        for site in sites:
            if site.server:
                stopped[site.name] = site.server
            site.stop()
    # B's queue was empty at its stop: nothing had waited there for the end of the server.
    said = stopped['B'].text()
    assert 'MTA: Delivering queued items' not in said, said[-3000:]
    # Nothing waits in a gateway mailbox: C took both messages from toC, and no notice about
    # bob's name went from C back towards A.
    assert b.waiting('toC') == [], b.waiting('toC')
    assert c.waiting('toB') == [], c.waiting('toB')
    assert a.waiting('toB') == [], a.waiting('toB')
    shutil.rmtree(base, ignore_errors=True)
    print('three sites e2e: OK')


if __name__ == '__main__':
    main()
