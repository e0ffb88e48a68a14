"""The nightly audit through the server, today and 400 days later.

  audit_e2e.py <twspra> <twpomake> <scratch folder> <extension.so>

A new post office whose system profile lets accounts expire a year after their
last login, with a database extension in "DBEXT": the server loads it, a BATCH
script adds users, a conference, a folder and two documents, links one document
into a second folder and onto a user's desktop, the other onto a user's, and
the conference onto a fourth user's desktop. Made items own their folders,
links do not (the item's origin byte). A folder marked deleted goes with the
first audit, with what it holds.
The documents get a relative expiry (as the item handlers stamp new items) and
CMD 10102 audits the store: nothing goes yet and the report "DiskUse.txt" gives
each user's disk use as python counts it. Under faketime 400 days later the
audit deletes the expired users with their folders and the expired documents:
the one only the users held is gone, the one the second folder still links stays
with one reference, and the conference the fourth user linked stays whole.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'kernel', 'tests'))
import container_check  # noqa: E402
import fidstore  # noqa: E402
import orgdir  # noqa: E402
from users_e2e import Server, entry_home, new_post_office  # noqa: E402

EXTENSION = os.path.abspath(sys.argv[4])
USERS = ['u%02d' % i for i in range(1, 13)]
EXPIRY_DAYS = 365
ITEM_LIFETIME = 14 * 86400  # a new profile's, for mailboxes and the others alike
ITEM_EXPIRY_AT = 10          # u32 in the item record: 1 means relative to the item's date
ITEM_FLAGS_AT = 14
ITEM_DELETED = 0x1000
ORIGIN_OWNER, ORIGIN_LINK = 1, 2


def set_profile(po, offset, fmt, value):
    path = os.path.join(po, 'ConfMap')
    prof = bytearray(fidstore.scramble(open(path, 'rb').read()))
    struct.pack_into(fmt, prof, offset, value)
    struct.pack_into('<H', prof, 1072, fidstore.checksum(prof))
    with open(path, 'wb') as f:
        f.write(fidstore.scramble(bytes(prof)))


def profile_value(po, offset, fmt):
    prof = fidstore.scramble(open(os.path.join(po, 'ConfMap'), 'rb').read())
    return struct.unpack_from(fmt, prof, offset)[0]


def projects_folder(po):
    """The store path of the conference "Projects" and its item (found through the root container)."""
    paths = orgdir.fid_numbers(po)
    # The conference folder "C" at the volume's root (stored folders deeper down may have any name).
    conf = [i for i in container_check.container(os.path.join(po, 'C', 'ENInfo'))['items'] if i['name'] == 'Projects']
    return os.path.join('/', paths[conf[0]['file']]), conf[0]


def sub_folder(po, name):
    """The store path of the folder "Projects:name" and its item."""
    paths = orgdir.fid_numbers(po)
    conf_dir = projects_folder(po)[0]
    found = [i for i in container_check.container(os.path.join(conf_dir, 'ENInfo'))['items'] if i['name'] == name]
    return os.path.join('/', paths[found[0]['file']]), found[0]


def plans_folder(po):
    return sub_folder(po, 'Plans')[0]


def mark_deleted(folder, name):
    """Marks the item name of the container in folder deleted, as a session's delete does."""
    info = os.path.join(folder, 'ENInfo')
    c = container_check.container(info)
    data = bytearray(open(info, 'rb').read())
    for i, item in enumerate(c['items']):
        if item['name'] == name:
            struct.pack_into('<H', data, c['firstItem'] + 184 * i + ITEM_FLAGS_AT, item['flags'] | ITEM_DELETED)
    with open(info, 'wb') as f:
        f.write(data)


def stamp_relative_expiry(folder):
    info = os.path.join(folder, 'ENInfo')
    c = container_check.container(info)
    data = bytearray(open(info, 'rb').read())
    for i, item in enumerate(c['items']):
        if item['type'] == 22:
            struct.pack_into('<I', data, c['firstItem'] + 184 * i + ITEM_EXPIRY_AT, 1)
    with open(info, 'wb') as f:
        f.write(data)


def refcount(folder, obj):
    path = os.path.join(folder, obj)
    return struct.unpack_from('<h', open(path, 'rb').read(), 0)[0] if os.path.exists(path) else 0


def users_now(po):
    return sorted(e['userid'].decode('cp1252') for e in orgdir.check(os.path.join(po, 'OrgDir')) if e['kind'] == 1)


def audit(home, prefix=()):
    server = Server(home, prefix)
    out = server.expect('started.')
    server.expect('> ')
    os.write(server.fd, b'CMD 10102\r')
    out += server.expect('Trash collection ended')
    server.quit()
    return out


def main():
    home, po = new_post_office()
    os.makedirs(os.path.join(po, 'DBEXT'))
    shutil.copy(EXTENSION, os.path.join(po, 'DBEXT'))
    assert profile_value(po, 4, '<I') == ITEM_LIFETIME
    set_profile(po, 1162, '<H', EXPIRY_DAYS)

    lines = ['ADD network "%s" "Last%s" "Q" "First" "" "" "" "555-01%s" "" 1 "Network Users"' % (u, u, u[1:])
             for u in USERS]
    lines += ['NEW "" Projects "all projects" Conference',
              'NEW Projects Plans "" Folder',
              'NEW Projects:Plans Plan "the plan" Document',
              'NEW Projects:Plans Draft "a draft" Document',
              'NEW Projects Archive "" Folder',
              'LINK Path Projects:Archive Projects:Plans:Plan',
              'LINK User u02 Projects:Plans:Plan',
              'LINK User u03 Projects:Plans:Draft',
              'NEW Projects Trash "" Folder',
              'NEW Projects:Trash Note "a note" Document',
              'LINK User u04 Projects']
    with open(os.path.join(home, 'setup.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    server = Server(home)
    out = server.expect('started.')
    assert 'Loading DB extension: %s' % os.path.basename(EXTENSION) in out and '[DBAPI 2.0]' in out, out
    server.expect('> ')
    os.write(server.fd, b'BATCH setup.txt\r')
    out = server.expect('Batch Admin: Done.').split('BATCH setup.txt', 1)[1]
    assert out.count("Add: Added '") == len(USERS) and 'fail' not in out and 'Error' not in out, out
    server.quit()
    # Start-up gave the other items the mailboxes' lifetime.
    assert profile_value(po, 1116, '<I') == ITEM_LIFETIME

    plans = plans_folder(po)
    stamp_relative_expiry(plans)
    items = {i['name']: i for i in container_check.container(os.path.join(plans, 'ENInfo'))['items']}
    assert sorted(items) == ['Draft', 'Plan'] and all(i['expiry'] == 1 for i in items.values()), items
    plan, draft = items['Plan']['object'], items['Draft']['object']
    assert (refcount(plans, plan), refcount(plans, draft)) == (3, 2)

    # Made items own their folders; the conference on u04's desktop is a link.
    projects, projects_item = projects_folder(po)
    trash, trash_item = sub_folder(po, 'Trash')
    assert projects_item['origin'] == ORIGIN_OWNER and trash_item['origin'] == ORIGIN_OWNER
    assert sub_folder(po, 'Plans')[1]['origin'] == ORIGIN_OWNER
    assert os.path.exists(os.path.join(trash, 'ENInfo')) and len(os.listdir(trash)) == 2, os.listdir(trash)
    mark_deleted(projects, 'Trash')

    # Today: nothing has expired, the report gives every user's disk use; the deleted folder
    # goes with its note, and the conference no longer lists it.
    out = audit(home)
    assert not os.path.exists(trash), os.listdir(trash)
    assert 'Trash' not in [i['name'] for i in container_check.container(os.path.join(projects, 'ENInfo'))['items']]
    assert 'has expired' not in out and 'expired file' not in out, out
    assert users_now(po) == sorted(['ADMIN'] + USERS)
    assert (refcount(plans, plan), refcount(plans, draft)) == (3, 2)
    directory = os.path.join(po, 'OrgDir')
    paths = orgdir.fid_numbers(po)
    report = {}
    for line in open(os.path.join(po, 'Stats.Dir', 'DiskUse.txt'), encoding='cp1252'):
        fields = line.rstrip('\n').split('\t')
        report[fields[0]] = fields
    homes = {}
    for e in orgdir.check(directory):
        uid = e['userid'].decode('cp1252')
        if e['kind'] != 1 or uid == 'ADMIN':
            continue
        _, folder = entry_home(directory, e)
        homes[uid] = os.path.join('/', paths[folder])
        size, files = container_check.disk_use(homes[uid])
        # The mailbox item every account's desktop has from its making, and a link on three.
        desk = container_check.container(os.path.join(homes[uid], 'ENInfo'))['items']
        assert len(desk) == (2 if uid in ('u02', 'u03', 'u04') else 1), (uid, desk)
        links = [str(sum(i['size'] for i in desk) * 1024), str(len(desk))]
        assert report[uid][2:6] == [str((size + 1023) // 1024), str(files)] + links, (uid, report[uid], size, files)
        if uid == 'u04':
            linked = [i for i in desk if i['name'] == 'Projects']
            assert len(linked) == 1 and linked[0]['origin'] == ORIGIN_LINK, desk
    assert sorted(homes) == USERS

    # 400 days later: the users and the documents have expired.
    out = audit(home, ['/usr/bin/faketime', '-f', '+400d'])
    for u in USERS:
        assert "User %s has expired. Deleted." % u in out, out[-3000:]
    assert users_now(po) == ['ADMIN'], users_now(po)
    gone = [u for u, h in homes.items() if os.path.exists(h)]
    assert not gone, 'folders of expired users left: %r' % gone
    left = [i for i in container_check.container(os.path.join(plans, 'ENInfo'))['items'] if not i['flags'] & 0x10]
    assert left == [], left
    # The draft went with its last reference; the second folder's link still holds the plan.
    assert not os.path.exists(os.path.join(plans, draft))
    assert refcount(plans, plan) == 1
    # u04's link went with u04; the conference it named stays with what it holds.
    names = sorted(i['name'] for i in container_check.container(os.path.join(projects, 'ENInfo'))['items'])
    assert names == ['Archive', 'Plans'], names
    shutil.rmtree(home, ignore_errors=True)
    print('ok')


if __name__ == '__main__':
    main()
