"""A remote name keeps its id across the syncs that renew it, and is never there twice.

  remote_name_id_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Site A (alice) has a gateway to SiteB (site id 222); mail for B's users waits in the mailbox
of toB, the account B's gateway would log in as (B itself never runs). Under faketime the
console runs what B's directory sync sends: XS, an "AN" line for zoe, DELALL of the names the
sync did not renew. alice writes a message to "zoe", the name as she typed it, and keeps it
unsent. An hour later (the server started again at a later time) the sync comes again: after
its "AN" line, and before its DELALL, zoe is listed once and a name typed then finds her;
after the whole script she is still there. alice then sends the kept message, which named zoe
by the id she had: it waits in toB's mailbox, and no notice comes back to alice. Each step
waits for the console line or listing it needs, at most LIMIT seconds.
"""
import os
import re
import shutil
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import (MAILBOX, Site, definition, free_port, list_box, items,  # noqa: E402
                             name_id, number_field, script, wait_listed, write_form)

SCRATCH = os.path.abspath(sys.argv[4])
START, LATER = '2026-12-12 10:00:00', '2026-12-12 11:00:00'
SUBJECT = 'Kept for zoe'
AN = 'AN "zoe" "Z" "Zoe" "" 7'


def sync(site, name, lines):
    """Runs B's sync lines at the console, after its XS line."""
    path = os.path.join(site.home, name)
    with open(path, 'w') as f:
        f.write('XS 222 SiteB\n' + ''.join(line + '\n' for line in lines))
    out = site.server.command('BATCH ' + path, 'Batch Admin: Done.')
    assert not re.search(r'(Add|DELALL|XS): (Error|Gateway)', out), out
    return out


def zoes(site):
    """How often the directory lists zoe as a remote name."""
    out = sync(site, 'list.txt', ['LIST r'])
    return len(re.findall(r'ADD remote "zoe"', out))


def to_zoe(site, subject, send):
    """alice writes a message to "zoe" (as she typed it, for the server to look up), sent or
    kept unsent."""
    to = os.path.join(site.home, 'to-zoe.bin')
    with open(to, 'wb') as f:
        f.write(name_id('zoe', 0))
    lines = ['login alice al1ce expect 0', 'call 13 b0=4 s1=%s w26=%d expect 0 save m 4' % (subject, MAILBOX),
             'call 10 w0=$m w2=4 l6=0 w10=58 f12=%s:0:58 expect 0' % to]
    if send:
        lines.append('call 26 w0=$m w2=-1 w4=0 expect 0')
    script(site.server, site.home, 'to-zoe.tw', lines + ['call 12 w0=$m expect 0', 'logout expect 0', 'closed'])


def alices(site):
    """alice's mailbox: (index, name) of each item."""
    path = os.path.join(site.home, 'alice.bin')
    if os.path.exists(path):
        os.remove(path)
    script(site.server, site.home, 'alice.tw', ['login alice al1ce expect 0'] + list_box(path) +
           ['logout expect 0', 'closed'])
    return [(index, name) for index, name, _ in items(path)]


def main():
    os.environ['TZ'] = 'UTC'
    base = os.path.join(SCRATCH, 'remote-id-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = types.SimpleNamespace(name='B', port=free_port())  # never started
    try:
        a.start()
        fields = definition('SiteB', 'toB', a.settings(b, 'toA', 'pwa'))
        fields[1425] = number_field(222, True)
        write_form(a, 'ADMIN', a.admin, 'SiteB', fields)
        a.start(START)
        sync(a, 'first.txt', [AN, 'DELALL remote 222 +t'])
        assert zoes(a) == 1
        to_zoe(a, SUBJECT.replace(' ', '_'), send=False)

        a.start(LATER)
        # The sync's names are read, its DELALL is still to come.
        sync(a, 'names.txt', [AN])
        assert zoes(a) == 1, a.server.text()[-3000:]
        to_zoe(a, 'Typed_during_the_sync', send=True)
        sync(a, 'again.txt', [AN, 'DELALL remote 222 +t'])
        assert zoes(a) == 1, a.server.text()[-3000:]

        kept = [index for index, name in alices(a) if name == SUBJECT]
        assert len(kept) == 1, alices(a)
        script(a.server, a.home, 'send-kept.tw',
               ['login alice al1ce expect 0', 'call 7 w0=%d w2=%d expect 0 save m 4' % (MAILBOX, kept[0]),
                'call 26 w0=$m w2=-1 w4=0 expect 0', 'call 12 w0=$m expect 0', 'logout expect 0', 'closed'])
        wait_listed(a, 'toB', 'pwb', SUBJECT, 1)
        wait_listed(a, 'toB', 'pwb', 'Typed during the sync', 1)
        notices = [name for _, name in alices(a) if name.startswith('NDN')]
        assert not notices, (notices, a.server.text()[-3000:])
    finally:
        a.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('remote name id e2e: OK')


if __name__ == '__main__':
    main()
