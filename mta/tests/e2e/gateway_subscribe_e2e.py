"""A conference linked onto a gateway account's desktop starts the gateway at the conference's
present point, and a user's session sees a conference linked onto its desktop at once.

  gateway_subscribe_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

A fresh post office admitting gateways: alice, bob and toP, the account of the gateway "Partner"
that the administrator defines (form 126). alice writes an item into the conference "Talk" on
her desktop. bob is logged in, his desktop listed, when the administrator links Talk onto the
desktops of toP and bob at the console: bob's session is sent the new desktop item without
asking. toP's desktop shows Talk with nothing new (what it held went before the gateway took
it), bob's shows it new (he never read it); once alice writes again, toP's shows it new too.
The conference "News" in the folder "Lobby" is linked onto toP's desktop while toP is logged
in: the session is sent the item and its marks take News's present. The administrator, logged
in twice, subscribes to News from Lobby (request 29) in one session; the other is sent the
item. Every step waits for its script's end or its reply, at most LIMIT seconds.
"""
import os
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from two_servers_e2e import LIMIT, Site, definition, write_form  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import run as script  # noqa: E402
from mail_e2e import SENT  # noqa: E402
from objects_e2e import items  # noqa: E402
import twpeer  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
DESKTOP = 10
MESSAGE = 4


class Nowhere:
    """A partner the gateway's settings name; the test never runs the gateway."""
    name, port = 'P', 9


def desktop(site, user, password, tag):
    """user's desktop as a login lists it: {name: unread}."""
    path = os.path.join(site.home, 'desk-%s.bin' % tag)
    script(site.server, site.home, 'desk-%s.tw' % tag, ['login %s %s expect 0' % (user, password),
                                                        'collect %d %s' % (DESKTOP, path), 'logout expect 0',
                                                        'closed'])
    return {name: unread for _, name, unread in items(path)}


def post(site, subject, conference='Talk'):
    """alice writes an item into the conference, on her desktop, and sends it; waits until the
    conference lists it (delivery is the mail transfer's)."""
    index = [i for i, name, _ in items(os.path.join(site.home, 'desk-alice.bin')) if name == conference][0]
    talk = ['login alice al1ce expect 0', 'call 7 w0=%d w2=%d expect 0 save t 4' % (DESKTOP, index)]
    script(site.server, site.home, 'post-%s.tw' % subject, talk + [
        'call 13 b0=%d s1=%s w26=$t expect 0 save m 4' % (MESSAGE, subject),
        'call %d w0=$m w2=-1 w4=0 expect 0' % SENT, 'call 12 w0=$m expect 0', 'logout expect 0', 'closed'])
    listing = os.path.join(site.home, 'talk-%s.bin' % subject)
    deadline = time.monotonic() + LIMIT
    while True:
        if os.path.exists(listing):
            os.remove(listing)
        script(site.server, site.home, 'talk-%s.tw' % subject, talk + ['collect $t %s' % listing, 'logout expect 0',
                                                                       'closed'])
        if subject in [name for _, name, _ in items(listing)]:
            return
        assert time.monotonic() < deadline, (items(listing), site.server.text()[-3000:])


def desktop_item(peer, listed):
    """The name of the next desktop item record the server sends the peer unasked, past any
    late record of the items listed before."""
    while True:
        _, data = peer.reply(8)
        if struct.unpack_from('>hh', data, 0) == (DESKTOP, 1):
            name = data[8 + 15 + 1:8 + 15 + 1 + data[8 + 15]].decode('mac_roman')
            if name not in listed:
                return name


def list_desktop(peer):
    """Lists the peer's desktop anew (request 66) and reads it to its end: {name: index}. The
    records of the login's own listing, which may still be coming, count too."""
    peer.request(66, struct.pack('>hh', DESKTOP, 1))
    names, asked = {}, False
    while True:
        code, data = peer.reply()
        if code == 66:
            assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]
            asked = True
        elif code == 24 and asked and struct.unpack_from('>h', data, 0)[0] == DESKTOP:
            return names
        elif code == 8 and struct.unpack_from('>hh', data, 0) == (DESKTOP, 1):
            names[data[8 + 15 + 1:8 + 15 + 1 + data[8 + 15]].decode('mac_roman')] = struct.unpack_from('>H', data, 4)[0]


def main():
    base = os.path.join(SCRATCH, 'subscribe-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    users = [('alice', 'al1ce'), ('bob', 'b0b'), ('toP', 'pwp')]
    site = Site(base, 'A', 111, users, extra=['NEW "" Talk "talk" Conference', 'LINK User alice Talk',
                                              'NEW "" Lobby "lobby" Folder', 'NEW "Lobby" News "news" Conference',
                                              'LINK User alice Lobby:News', 'LINK User ADMIN Lobby'])
    bob = gate = admin = None
    try:
        site.start()
        settings = site.settings(Nowhere, 'toA', 'pwa')
        write_form(site, 'ADMIN', site.admin, 'Partner', definition('Partner', 'toP', settings))
        assert 'Talk' in desktop(site, 'alice', 'al1ce', 'alice')
        post(site, 'First')

        # bob is logged in with his desktop listed when the administrator links Talk onto it.
        bob = twpeer.Peer(site.port, limit=LIMIT)
        assert bob.login('bob', 'b0b')[0] == 0
        listed = list_desktop(bob)
        assert 'Talk' not in listed, listed
        link = os.path.join(site.home, 'link.txt')
        with open(link, 'w') as f:
            f.write('LINK User toP Talk\nLINK User bob Talk\n')
        site.server.command('BATCH ' + link, 'Batch Admin: Done.')
        assert desktop_item(bob, listed) == 'Talk'
        assert bob.logout()[0] == 0

        # The gateway's account has taken what Talk held; bob has not read it.
        assert desktop(site, 'toP', 'pwp', 'toP-1') == {'MailBox': False, 'Talk': False}, site.server.text()[-3000:]
        assert desktop(site, 'bob', 'b0b', 'bob-1')['Talk'] is True
        post(site, 'Second')
        assert desktop(site, 'toP', 'pwp', 'toP-2')['Talk'] is True

        # The account logged in when News is linked onto its desktop: its session's marks take
        # the conference's present, and the session sees the item.
        post(site, 'Early', 'News')
        gate = twpeer.Peer(site.port, limit=LIMIT)
        assert gate.login('toP', 'pwp')[0] == 0
        listed = list_desktop(gate)
        with open(link, 'w') as f:
            f.write('LINK User toP Lobby:News\n')
        site.server.command('BATCH ' + link, 'Batch Admin: Done.')
        assert desktop_item(gate, listed) == 'News'
        assert gate.logout()[0] == 0
        assert desktop(site, 'toP', 'pwp', 'toP-3')['News'] is False

        # The administrator's second session subscribes to News (request 29) from the folder
        # Lobby: the first session, its desktop listed, is sent the new item.
        admin = twpeer.Peer(site.port, limit=LIMIT)
        assert admin.login('ADMIN', site.admin)[0] == 0
        listed = list_desktop(admin)
        lobby = listed['Lobby']
        script(site.server, site.home, 'subscribe.tw', [
            'login ADMIN %s expect 0' % site.admin, 'call 7 w0=%d w2=%d expect 0 save l 4' % (DESKTOP, lobby),
            'call 29 w0=$l w2=0 expect 0', 'logout expect 0', 'closed'])
        assert desktop_item(admin, listed) == 'News'
        assert admin.logout()[0] == 0
        assert 'Unable to clear GW conf flags' not in site.server.text()
    finally:
        for peer in (bob, gate, admin):
            if peer:
                peer.close()
        site.stop()
    print('gateway subscribe e2e: OK')


if __name__ == '__main__':
    main()
