"""A gateway's definition form: a calling server's database query (the open of ObjID -4) runs on
the extension it names, and deleting it removes the gateway.

  gateway_forms_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>
                       <sample extension>

A fresh post office admits gateway logins and has the sample database extension in its "DBEXT"
folder; its users are alice, toP and toQ, the accounts of the gateways "Partner" and "Other" that
the administrator defines (form 126), Partner naming the sample in its database field (1426),
Other an extension nobody loaded. Logged in as
the partner (a gateway login of a client of 3500 as toP), the open of ObjID -4 is answered as a
database result (type 19), the sample runs the query (the console says so) and its title, naming
the site and the partner's account, comes back first, the stream's end flag last. alice, an
ordinary session, has no gateway: 1081. The other partner's open is 1069.
The administrator's request 57 on Partner's form opens the directory entry of its account and
that account's mailbox, stops the gateway (1068) and, on Other's form, asks that gateway to run
(1068; the console reports the forced run); another action is 1017.
The administrator deletes Partner's form from the mailbox: the console's gateway list no longer
names Partner, and after a restart only Other comes back. Every step waits for its script's end
or the console's answer, at most LIMIT seconds.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import Site, definition, text_field, write_form  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import run as script  # noqa: E402
from mail_e2e import MAILBOX, list_box  # noqa: E402
from objects_e2e import items, replies  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
EXTENSION = os.path.abspath(sys.argv[7])
GATEWAY_LOGIN = 64   # the login's flag of a calling server
QUERY = -4
TITLE = 1900         # the result's title part
END = 0x8000         # the last record of the stream


class Nowhere:
    """A partner the gateway's settings name; the test never runs the gateway."""
    name, port = 'P', 9


def query(site, user, password, tag, expect, flags=0):
    """user opens ObjID -4: the collected records' path (none unless expect is 0)."""
    login = 'login %s %s version 3500 flags %d expect 0' % (user, password, flags)
    path = os.path.join(site.home, 'query-%s.bin' % tag)
    lines = [login, 'call 7 w0=%d w2=0 expect %d save q 4' % (QUERY, expect)]
    if expect == 0:
        lines += ['collect $q %s' % path, 'call 12 w0=$q expect 0']
    script(site.server, site.home, 'query-%s.tw' % tag, lines + ['logout expect 0', 'closed'])
    return path


def gateways(site):
    """The console's list of gateways (and routes)."""
    return site.server.command('CMD 10237', 'routes')


def main():
    base = os.path.join(SCRATCH, 'query-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    site = Site(base, 'A', 111, [('alice', 'al1ce'), ('toP', 'pwp'), ('toQ', 'pwq')])
    os.makedirs(os.path.join(site.po, 'DBEXT'))
    shutil.copy(EXTENSION, os.path.join(site.po, 'DBEXT'))
    sample = os.path.basename(EXTENSION)
    try:
        site.start()
        settings = site.settings(Nowhere, 'toA', 'pwa')
        for name, account, extension in (('Partner', 'toP', sample), ('Other', 'toQ', 'Ledger.so')):
            write_form(site, 'ADMIN', site.admin, name, {**definition(name, account, settings),
                                                         1426: text_field(extension)})
        recs = replies(query(site, 'toP', 'pwp', 'partner', 0, GATEWAY_LOGIN))
        site.server.expect("SampleDB: query '' for 0 records")
        assert recs, 'the query sent nothing'
        kind, _, _, body = recs[0]
        n, = struct.unpack_from('<H', body, 0)
        title = body[2:2 + (n & 0x7FFF)]
        assert kind == TITLE and title == b'Results of SiteA for toP', recs
        last, = struct.unpack_from('<H', recs[-1][3], 0)
        assert last & END, recs

        # No gateway behind an ordinary session; no extension of the name the definition gives.
        query(site, 'alice', 'al1ce', 'user', 1081)
        query(site, 'toQ', 'pwq', 'unknown', 1069, GATEWAY_LOGIN)

        box = os.path.join(site.home, 'admin-box.bin')
        script(site.server, site.home, 'box.tw', ['login ADMIN %s expect 0' % site.admin] + list_box(box) +
               ['logout expect 0', 'closed'])
        forms = {name: i for i, name, _ in items(box) if name in ('Partner', 'Other')}
        assert len(forms) == 2, items(box)

        # What a gateway's form stands for (request 57): its account's directory entry and
        # mailbox open; stopping it and asking it to run are done with nothing opened (1068).
        entry = os.path.join(site.home, 'entry.bin')
        target = 'call 57 w0=%d w2=%d b4=%%d' % (MAILBOX, forms['Partner'])
        script(site.server, site.home, 'targets.tw', [
            'login ADMIN %s expect 0' % site.admin,
            target % 0 + ' expect 0 save e 4', 'collect $e %s' % entry, 'call 12 w0=$e expect 0',
            target % 1 + ' expect 0 save b 4', 'call 12 w0=$b expect 0',
            target % 2 + ' expect 1068',
            'call 57 w0=%d w2=%d b4=3 expect 1068' % (MAILBOX, forms['Other']),
            target % 4 + ' expect 1017', 'logout expect 0', 'closed'])
        with open(entry, 'rb') as f:
            assert b'toP' in f.read(), 'the account is not the entry listed'
        site.server.expect('Gateway Other start (Forced)')
        site.server.expect('Gateway Other ')  # the run's end: completed, or failed on the way

        # Partner's definition deleted: the gateway goes, now and for good.
        assert 'Partner' in gateways(site) and 'Other' in gateways(site), gateways(site)
        script(site.server, site.home, 'delete.tw', ['login ADMIN %s expect 0' % site.admin,
                                                     'call 11 w0=%d w2=1 w4=%d expect 0' % (MAILBOX, forms['Partner']),
                                                     'logout expect 0', 'closed'])
        listed = gateways(site)
        assert 'Partner' not in listed and 'Other' in listed, listed
        site.start()
        listed = gateways(site)
        assert 'Partner' not in listed and 'Other' in listed, listed
    finally:
        site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('a calling server\'s database query: ok')


if __name__ == '__main__':
    main()
