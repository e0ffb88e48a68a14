"""A calling server reads a message through its gateway account: the names of a
distribution list, and the short names its gateway definition asks for.

  gateway_names_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

A fresh post office admits gateway logins; its users are alice, bob, carol and toP, the
account of the gateway "Partner" that the administrator defines (form 126) with bit 5 of its
first option byte (field 1411): the partner asks for short names. The administrator fills the
mail list "Crew" (made by batch) with bob and carol. alice writes to toP and to Crew, with a
file attached whose name has 31 characters, and sends it. Read as the partner (a gateway login
of a client of 3500 as toP): the recipients are toP, its own entry, then Crew's members bob and
carol, each shown and marked as not the partner's to deliver (flag 64), and no entry of the
list itself; the attachment's name is cut to 23 characters. bob, an ordinary client, reads
the list's own entry (kind 12). Defined again without the short names, the partner reads the
file's whole name. Every step waits for its script's end, at most LIMIT seconds.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import admit_gateways  # noqa: E402
from two_servers_e2e import LIMIT, Site, definition, number_field, write_form  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
from login_e2e import run as script  # noqa: E402
from mail_e2e import MAILBOX, SENT, list_box, name_id  # noqa: E402
from objects_e2e import items, replies  # noqa: E402
import orgdir  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
DESKTOP = 10
NAME_ID = 58
KIND_LIST = 12
INFORMATIONAL = 64   # a name the partner shows but does not deliver to
GATEWAY_LOGIN = 64   # the login's flag of a calling server
FILE_NAME = 'the-attachment-of-31-characters'
SUBJECT = 'For_the_partner_and_the_crew'


def entries_of(po):
    """name -> (kind, cid) of every directory entry."""
    return {e['userid'].decode('cp1252'): (e['kind'], e['cid']) for e in orgdir.check(os.path.join(po, 'OrgDir'))}


def name_lists(path, part):
    """The entries of name list part as read: (kind, flags, name) in order."""
    out = []
    for t, _, _, b in replies(path):
        if t != part:
            continue
        count, = struct.unpack_from('<H', b, 0)
        at = 2
        for _ in range(count):
            kind, flags, n = b[at], b[at + 1], b[at + 2]
            out.append((kind, flags, b[at + 3:at + 3 + n].decode('mac_roman')))
            at += 3 + n
    return out


def attachment_names(path):
    """The file names of the attachment records read (data type 7; the name at 24)."""
    return [b[16 + 1:16 + 1 + b[16]].decode('mac_roman') for t, _, _, b in replies(path) if t == 7]


class Nowhere:
    """A partner the gateway's settings name; the test never runs the gateway."""
    name, port = 'P', 9


def read_message(site, user, password, tag, flags=0x20):
    """user lists the mailbox and reads its one item named like the subject: the collected
    replies' path."""
    listing = os.path.join(site.home, 'list-%s.bin' % tag)
    message = os.path.join(site.home, 'read-%s.bin' % tag)
    login = 'login %s %s version 3500 flags %d expect 0' % (user, password, flags)
    script(site.server, site.home, 'list-%s.tw' % tag, [login] + list_box(listing) + ['logout expect 0', 'closed'])
    found = [i for i, name, _ in items(listing) if SUBJECT.replace('_', ' ').startswith(name)]
    assert len(found) == 1, (tag, items(listing), site.server.text()[-4000:])
    script(site.server, site.home, 'read-%s.tw' % tag,
           [login, 'call 7 w0=%d w2=%d expect 0 save m 4' % (MAILBOX, found[0]), 'collect $m %s' % message,
            'call 12 w0=$m expect 0', 'logout expect 0', 'closed'])
    return message


def main():
    base = os.path.join(SCRATCH, 'names-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    users = [('alice', 'al1ce'), ('bob', 'b0b'), ('carol', 'c4rol'), ('toP', 'pwp')]
    site = Site(base, 'A', 111, users, extra=['NEW "" Crew "the crew" FormDoc 23005', 'LINK User ADMIN Crew'])
    admit_gateways(site.po, 111, 'SiteA')
    entries = entries_of(site.po)
    assert entries['Crew'][0] == KIND_LIST, entries
    path = lambda name: os.path.join(site.home, name)  # noqa: E731
    for user in ('toP', 'bob', 'carol'):
        with open(path('to-%s.bin' % user), 'wb') as f:
            f.write(name_id(user, entries[user][1]))
    with open(path('to-Crew.bin'), 'wb') as f:
        f.write(name_id('Crew', entries['Crew'][1], KIND_LIST))
    with open(path(FILE_NAME), 'wb') as f:
        f.write(bytes(range(256)) * 4)
    with open(path('body.bin'), 'wb') as f:
        f.write(b'To the partner and to the crew.\r')
    try:
        site.start()
        settings = site.settings(Nowhere, 'toA', 'pwa')
        write_form(site, 'ADMIN', site.admin, 'Partner', {**definition('Partner', 'toP', settings),
                                                          1411: number_field(0x20)})
        # The administrator puts bob and carol into the list.
        desk = path('desk.bin')
        script(site.server, site.home, 'desk.tw', ['login ADMIN %s expect 0' % site.admin,
                                                   'collect %d %s' % (DESKTOP, desk), 'logout expect 0', 'closed'])
        crew = [i for i, name, _ in items(desk) if name == 'Crew']
        assert len(crew) == 1, items(desk)
        script(site.server, site.home, 'crew.tw', [
            'login ADMIN %s expect 0' % site.admin,
            'call 7 w0=%d w2=%d expect 0 save crew 4' % (DESKTOP, crew[0]),
            'call 10 w0=$crew w2=4 l6=0 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-bob.bin'), NAME_ID),
            'call 10 w0=$crew w2=4 l6=1 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-carol.bin'), NAME_ID),
            'call 12 w0=$crew expect 0', 'logout expect 0', 'closed'])
        # alice writes to the partner's account and to the list, with the file attached.
        body = os.path.getsize(path('body.bin'))
        script(site.server, site.home, 'send.tw', [
            'login alice al1ce expect 0',
            'call 13 b0=4 s1=%s w26=%d expect 0 save m 4' % (SUBJECT, MAILBOX),
            'call 10 w0=$m w2=4 l6=0 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-toP.bin'), NAME_ID),
            'call 10 w0=$m w2=4 l6=1 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-Crew.bin'), NAME_ID),
            'call 9 w0=$m w2=6 l6=0 w10=%d f12=%s:0:%d expect 0' % (body, path('body.bin'), body),
            'upload $m %s expect 0' % path(FILE_NAME),
            'call %d w0=$m w2=-1 w4=0 expect 0' % SENT, 'call 12 w0=$m expect 0', 'logout expect 0', 'closed'])

        # The partner: the list's members in its place, marked as the partner's to show only.
        got = read_message(site, 'toP', 'pwp', 'short', GATEWAY_LOGIN)
        names = name_lists(got, 4)
        assert [(k, n) for k, _, n in names] == [(1, 'toP'), (1, 'bob'), (1, 'carol')], names
        assert [bool(f & INFORMATIONAL) for _, f, _ in names] == [False, True, True], names
        assert attachment_names(got) == [FILE_NAME[:23]], attachment_names(got)

        # An ordinary reader sees the list as the writer named it, and the whole file name.
        got = read_message(site, 'bob', 'b0b', 'bob')
        names = name_lists(got, 4)
        assert [(k, n) for k, _, n in names] == [(1, 'toP'), (KIND_LIST, 'Crew')], names
        assert attachment_names(got) == [FILE_NAME], attachment_names(got)

        # Without the short names the partner reads the file's whole name.
        # The administrator opens the definition again, clears the option and closes it.
        box = path('admin-box.bin')
        script(site.server, site.home, 'box.tw', ['login ADMIN %s expect 0' % site.admin] + list_box(box) +
               ['logout expect 0', 'closed'])
        form = [i for i, name, _ in items(box) if name == 'Partner']
        assert len(form) == 1, items(box)
        with open(path('option.bin'), 'wb') as f:
            f.write(number_field(0))
        script(site.server, site.home, 'redefine.tw', [
            'login ADMIN %s expect 0' % site.admin,
            'call 7 w0=%d w2=%d expect 0 save g 4' % (MAILBOX, form[0]),
            'call 9 w0=$g w2=1411 w8=%d f10=%s:0:%d expect 0' % (len(number_field(0)), path('option.bin'),
                                                                len(number_field(0))),
            'call 12 w0=$g expect 0', 'logout expect 0', 'closed'])
        got = read_message(site, 'toP', 'pwp', 'long', GATEWAY_LOGIN)
        assert [n for _, _, n in name_lists(got, 4)] == ['toP', 'bob', 'carol'], name_lists(got, 4)
        assert attachment_names(got) == [FILE_NAME], attachment_names(got)
    finally:
        site.stop()
    print('gateway names e2e: OK')


if __name__ == '__main__':
    main()
