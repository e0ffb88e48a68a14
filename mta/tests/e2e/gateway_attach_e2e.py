"""Attachments carried between two real servers by a gateway run.

  gateway_attach_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the two-server test; B's gateway logs in at A as toB and takes the
mail waiting there. alice at A writes to "bob,SiteB" twice, attaching files of every byte
value: the first message with one attachment, the second with two, the first of which
A's store then loses (its file is deleted, as a damaged disk would). B's run carries both
messages: bob finds the first with its attachment byte for byte, and the second kept,
with its body and only the attachment A could still send, byte for byte; the lost one is
skipped. Both messages leave A's gateway mailbox, and a further run carries nothing.
"""
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import name_id, script  # noqa: E402
from two_servers_e2e import MAILBOX, Site, definition, settle, write_form  # noqa: E402
from mail_e2e import SENT  # noqa: E402
from objects_e2e import data_of, items, replies  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])


def blob(seed, size):
    """size bytes of every value, in an order of their own."""
    rng = random.Random(seed)
    data = bytearray(range(256)) * (size // 256 + 1)
    rng.shuffle(data)
    return bytes(data[:size])


def send_with_files(site, user, password, to_name, via, subject, body, files):
    """user writes to_name (through the account via) a message with body and the files
    attached, and sends it."""
    entry = os.path.join(site.home, 'to.bin')
    with open(entry, 'wb') as f:
        f.write(name_id(to_name, site.homes[via][0]))
    text = os.path.join(site.home, 'body.bin')
    with open(text, 'wb') as f:
        f.write(body)
    lines = ['login %s %s expect 0' % (user, password),
             'call 13 b0=4 s1=%s w26=%d expect 0 save m 4' % (subject, MAILBOX),
             'call 10 w0=$m w2=4 l6=0 w10=58 f12=%s:0:58 expect 0' % entry,
             'call 9 w0=$m w2=6 l6=0 w10=%d f12=%s:0:%d expect 0' % (len(body), text, len(body))]
    for name, data in files:
        path = os.path.join(site.home, name)
        with open(path, 'wb') as f:
            f.write(data)
        lines.append('upload $m %s expect 0' % path)
    lines += ['call %d w0=$m w2=-1 w4=0 expect 0' % SENT, 'call 12 w0=$m expect 0', 'logout expect 0', 'closed']
    script(site.server, site.home, 'send.tw', lines)


def store_files_holding(site, data):
    """The files of the site's store that hold data."""
    found = []
    for folder, _, names in os.walk(site.po):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, 'rb') as f:
                    if data in f.read():
                        found.append(path)
            except FileNotFoundError:
                pass  # the server removed it while we looked
    return found


def received(site, user, password, subject, count):
    """The body and the attachments (each downloaded whole) of the one new item of user's
    mailbox named subject; checks that it has no more than count attachments."""
    listing = os.path.join(site.home, 'list.bin')
    if os.path.exists(listing):
        os.remove(listing)
    script(site.server, site.home, 'list.tw', ['login %s %s expect 0' % (user, password),
                                               'call 66 w0=%d w2=1 expect 0' % MAILBOX,
                                               'collect %d %s' % (MAILBOX, listing), 'logout expect 0', 'closed'])
    found = [index for index, name, new in items(listing) if new and name == subject]
    assert len(found) == 1, (subject, items(listing))
    message = os.path.join(site.home, 'message.bin')
    if os.path.exists(message):
        os.remove(message)
    lines = ['login %s %s expect 0' % (user, password),
             'call 7 w0=%d w2=%d expect 0 save m 4' % (MAILBOX, found[0]), 'collect $m %s' % message]
    saved = []
    for n in range(count):
        saved.append(os.path.join(site.home, 'attachment-%d.bin' % n))
        if os.path.exists(saved[-1]):
            os.remove(saved[-1])
        lines.append('download $m %d %s expect 0' % (n, saved[-1]))
    # Past the last attachment there is none.
    lines += ['download $m %d %s expect 1020' % (count, os.path.join(site.home, 'none.bin')),
              'call 12 w0=$m expect 0', 'logout expect 0', 'closed']
    script(site.server, site.home, 'read.tw', lines)
    files = []
    for path in saved:
        with open(path, 'rb') as f:
            files.append(f.read())
    return data_of(replies(message), 6), files


def main():
    base = os.path.join(SCRATCH, 'attach-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    to_a = b.settings(a, 'toB', 'pwb')
    whole, lost, kept = blob(1, 70000), blob(2, 3000), blob(3, 777)
    try:
        a.start()
        b.start()
        write_form(b, 'ADMIN', b.admin, 'SiteA', definition('SiteA', 'toA', to_a))
        send_with_files(a, 'alice', 'al1ce', 'bob,SiteB', 'toB', 'Whole', b'One file.\r', [('whole.bin', whole)])
        send_with_files(a, 'alice', 'al1ce', 'bob,SiteB', 'toB', 'Damaged', b'Two files, one lost.\r',
                        [('lost.bin', lost), ('kept.bin', kept)])
        # A's store loses the first file of the second message.
        holding = store_files_holding(a, lost)
        assert len(holding) == 1, holding
        os.remove(holding[0])
        ran = b.replicate('SiteA')
        settle(a, b)
        body, files = received(b, 'bob', 'b0b', 'Whole', 1)
        assert body == b'One file.\r' and files == [whole], (body, [len(f) for f in files], ran)
        body, files = received(b, 'bob', 'b0b', 'Damaged', 1)
        assert body == b'Two files, one lost.\r' and files == [kept], (body, [len(f) for f in files], ran)
        # Both were confirmed: a further run carries nothing.
        ran = b.replicate('SiteA')
        assert 'GW: ' not in ran, ran
        settle(a, b)
    finally:
        for site in (a, b):
            site.stop()
    left = a.waiting('toB')
    assert left == [], left
    shutil.rmtree(base, ignore_errors=True)
    print('gateway attachments e2e: OK')


if __name__ == '__main__':
    main()
