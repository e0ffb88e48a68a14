"""Batch administration through the server's console, as an administrator runs it.

  users_e2e.py <twspra> <twpomake> <scratch folder>

A new post office; the server in a pseudo-terminal runs BATCH with a script
that adds 1,000 users in privilege groups, lists them and deletes some; QUIT;
a second start lists the same users. The independent directory reader then
finds every remaining user's entry, its home folder holds a 940-byte profile
with the script's telephone number, and the deleted users' folders are gone.
"""
import os
import re
import pty
import select
import shutil
import signal
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'testsupport', 'python'))
import container_check  # noqa: E402
import orgdir  # noqa: E402
import serverenv  # noqa: E402

SERVER, MAKER, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:4])
LIMIT = 300.0  # seconds a wait for the server's console may take before the test gives up
USERS = 1000
DELETED = range(1, USERS + 1, 10)  # every tenth user goes
DELETED_NOW = []  # and those a later script deletes
GROUPS = ['Network Users', 'Telecom Users', 'Connection Kind 2']


def words():
    with open('/usr/share/dict/american-english', encoding='utf-8', errors='replace') as f:
        ws = [w.strip() for w in f if w.strip().isalpha() and w.strip().isascii() and 3 <= len(w.strip()) <= 12]
    return [w.capitalize() for w in ws[::97]]


class Server:
    def __init__(self, home, prefix=()):
        """Starts the server in home; prefix: a program that runs it (with its arguments)."""
        # The environment is made here, not in the child: its pipe number is then this
        # process's, whose exit removes the block a killed server leaves.
        env = serverenv.server_env(home, TERM='dumb')
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            # A faketime killed earlier leaves its semaphore and time block behind, named by
            # its process id: any of this process's id is stale, and would keep faketime from
            # starting.
            for stale in ('/dev/shm/sem.faketime_sem_%d', '/dev/shm/faketime_shm_%d'):
                try:
                    os.unlink(stale % os.getpid())
                except OSError:
                    pass
            argv = list(prefix) + [SERVER]
            os.execve(argv[0], argv, env)
        self.out = b''
        self.mark = 0

    def expect(self, text):
        """Reads the console until text, at most LIMIT seconds in all, however much else the
        server writes meanwhile (a server that keeps writing something else fails too); the
        text read since the last expect."""
        deadline = time.monotonic() + LIMIT
        while text.encode() not in self.out[self.mark:]:
            ready, _, _ = select.select([self.fd], [], [], max(deadline - time.monotonic(), 0))
            chunk = b''
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    pass
            if not chunk:
                os.kill(self.pid, signal.SIGKILL)
                why = 'the server ended' if ready else 'not written in %d s' % LIMIT
                raise AssertionError('waited for %r (%s):\n%s' % (text, why, self.out[-4000:].decode(errors='replace')))
            self.out += chunk
        at = self.out.index(text.encode(), self.mark) + len(text)
        got = self.out[self.mark:at].decode('cp1252', errors='replace').replace('\r\n', '\n')
        self.mark = at
        return unwrap(got)

    def batch(self, path):
        os.write(self.fd, b'BATCH ' + path.encode() + b'\r')
        return self.expect('Batch Admin: Done.')

    def quit(self):
        os.write(self.fd, b'QUIT\r')
        self.expect('Polite Shutdown Requested')
        while True:
            ready, _, _ = select.select([self.fd], [], [], LIMIT)
            if not ready:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError('the server did not end')
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b''
            if not chunk:
                break
            self.out += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        assert os.waitstatus_to_exitcode(status) == 0


def unwrap(text):
    """Joins the lines the console wrapped at 80 columns (a full line ending at column 80 is
    followed by the console's own line end, then by an empty line for the text's)."""
    lines, cur = [], ''
    for line in text.split('\n'):
        if cur and line == '':
            lines.append(cur)
            cur = ''
        elif len(line) == 80:
            cur += line
        else:
            lines.append(cur + line)
            cur = ''
    if cur:
        lines.append(cur)
    return '\n'.join(lines)


def listed(text):
    return sorted(line for line in text.split('\n') if line.startswith('ADD network') and '"ADMIN"' not in line)


def entry_home(directory, e):
    """Home volume and folder number of an entry: bytes 4-9 of its fixed part."""
    return struct.unpack_from('<HI', e['raw'], 12 + 4)


def check_store(po, directory, remaining):
    """The root container lists the conference, whose entry names its folder; the folder lists
    the document, which counts two references (its own and u0002's link), and u0002's desktop
    lists the link."""
    # The conference folder "C" at the volume's root (stored folders deeper down may have any name).
    root = container_check.container(os.path.join(po, 'C', 'ENInfo'))
    conf = [i for i in root['items'] if i['name'] == 'Projects']
    assert len(conf) == 1 and conf[0]['type'] == 1, root['items']
    paths = orgdir.fid_numbers(po)
    entries = [e for e in orgdir.check(directory) if e['kind'] == 2]
    assert [e['userid'] for e in entries] == [b'Projects'], entries
    assert entry_home(directory, entries[0])[1] == conf[0]['file']
    conf_dir = os.path.join('/', paths[conf[0]['file']])
    plans = [i for i in container_check.container(os.path.join(conf_dir, 'ENInfo'))['items'] if i['name'] == 'Plans']
    plans_dir = os.path.join('/', paths[plans[0]['file']])
    plan = [i for i in container_check.container(os.path.join(plans_dir, 'ENInfo'))['items'] if i['name'] == 'Plan']
    assert plan and plan[0]['type'] == 22 and plan[0]['text'] == 'the plan', plan
    refs, = struct.unpack_from('<h', open(os.path.join(plans_dir, plan[0]['object']), 'rb').read(), 0)
    assert refs == 2, refs
    _, folder = entry_home(directory, remaining['u0002'])
    desk = container_check.container(os.path.join('/', paths[folder], 'ENInfo'))
    # The mailbox item the account was made with (its home's "MailBox", not to be removed),
    # then the link.
    assert [i['name'] for i in desk['items']] == ['MailBox', 'Plan'], desk['items']
    box = desk['items'][0]
    assert (box['type'], box['flags'], box['object']) == (1, 4, 'ENInfo'), box
    assert paths[box['file']] == paths[folder] + '/MailBox', (paths[box['file']], paths[folder])


def new_post_office():
    """A new post office made by twpomake in a folder of this process: (home, post office).
    The folder is memory-backed when the machine has /dev/shm: the server syncs every file of
    every account it adds, and what this test checks is the files, not the disk's sync time."""
    base = '/dev/shm' if os.access('/dev/shm', os.W_OK) else SCRATCH
    home, _ = serverenv.made_post_office(base, MAKER, name='tw-users-e2e', limit=LIMIT)
    return home, os.path.join(home, 'PPO')


def main():
    home, po = new_post_office()
    names = words()
    users = {}
    lines = []
    for i in range(1, USERS + 1):
        uid = 'u%04d' % i
        last, first = names[i % len(names)], names[(i * 7) % len(names)]
        groups = GROUPS[:1 + i % len(GROUPS)]
        users[uid] = (last, first, '555-%04d' % i)
        lines.append('ADD network "%s" "%s" "Q" "%s" "" "" "" "555-%04d" "" %d %s' % (
            uid, last, first, i, len(groups), ' '.join('"%s"' % g for g in groups)))
    lines.append('LIST x')
    lines += ['DEL u%04d' % i for i in DELETED]
    script = os.path.join(home, 'users.txt')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(home, 'list.txt'), 'w') as f:
        f.write('LIST x\n')

    server = Server(home)
    server.expect('started.')
    server.expect('> ')
    out = server.batch('users.txt')  # the server runs in the home folder
    assert out.count("Add: Added '") == USERS, out[-3000:]
    assert len(listed(out)) == USERS, out[-3000:]
    assert out.count("Del: Deleted '") == len(DELETED), out[-3000:]
    first_list = listed(server.batch('list.txt'))
    assert len(first_list) == USERS - len(DELETED)
    for line in first_list:
        uid = line.split('"')[1]
        last, first, tel = users[uid]
        assert line.startswith('ADD network "%s" "%s" "Q" "%s" ""' % (uid, last, first)), line
        assert '"%s"' % tel in line, line
    # Objects in the store along paths, a link on two desktops; one of the two users goes.
    with open(os.path.join(home, 'store.txt'), 'w') as f:
        f.write('NEW "" Projects "all projects" Conference\n'
                'NEW Projects Plans "" Folder\n'
                'NEW Projects:Plans Plan "the plan" Document\n'
                'NEW Projects:Nowhere Lost\n'
                'LINK User u0002 Projects:Plans:Plan\n'
                'LINK User u0003 Projects:Plans:Plan\n'
                'DEL u0003\n')
    out = server.batch('store.txt')
    assert "Could not find 'Nowhere'" in out and "New 'Lost' failed. Error = 1081" in out, out
    assert out.count('failed') == 1 and "Del: Deleted 'u0003'" in out, out
    DELETED_NOW.append(3)
    server.quit()

    server = Server(home)
    server.expect('started.')
    server.expect('> ')
    assert listed(server.batch('list.txt')) == [l for l in first_list if '"u0003"' not in l]
    first_list = [l for l in first_list if '"u0003"' not in l]
    # The daily save runs the audit: its report gives every user's disk use.
    os.write(server.fd, b'CMD 10102\r')
    server.expect('Trash collection ended')
    server.quit()

    directory = os.path.join(po, 'OrgDir')
    entries = orgdir.check(directory)
    remaining = {e['userid'].decode('cp1252'): e for e in entries if e['kind'] == 1 and e['userid'] != b'ADMIN'}
    assert sorted(remaining) == sorted(u for i, u in enumerate(sorted(users), 1)
                                       if i not in DELETED and i not in DELETED_NOW)
    paths = orgdir.fid_numbers(po)
    homes = set()
    disk = {}
    for uid, e in remaining.items():
        volume, folder = entry_home(directory, e)
        assert folder in paths, (uid, folder)
        # Each home is named by its user, in a numbered folder of "U" that holds at most 70.
        parent, leaf = paths[folder].rsplit('/', 1)
        assert re.search(r'PPO/U/[0-9]+$', parent) and leaf == uid, (uid, paths[folder])
        place = os.path.join(po, paths[folder].split('PPO/', 1)[1])
        assert len(os.listdir(os.path.dirname(place))) <= 70, parent
        profile = open(os.path.join(place, 'ENProf'), 'rb').read()
        assert len(profile) == 940, uid
        assert struct.unpack_from('<f', profile, 0)[0] == 3.5, uid
        tel = profile[19:19 + profile[18]].decode()
        assert tel == users[uid][2], (uid, tel)
        homes.add(place)
        disk[uid] = container_check.disk_use(place)
    report = {}
    for line in open(os.path.join(po, 'Stats.Dir', 'DiskUse.txt'), encoding='cp1252'):
        if line == '\n':  # the deleted-users list's line comes after an empty one
            continue
        fields = line.rstrip('\n').split('\t')
        report[fields[0]] = fields
    for uid, (size, files) in disk.items():
        fields = report[uid]
        # Every desktop lists the mailbox, made with the account: one item of 1 KB; u0002's
        # lists the link too.
        items = ['2048', '2'] if uid == 'u0002' else ['1024', '1']
        assert fields[2:6] == [str((size + 1023) // 1024), str(files)] + items, (uid, fields, size, files)
    assert not set(report) - set(disk) - {'ADMIN', '_Conferences', '_DeletedUsers'}, sorted(set(report) - set(disk))
    # The deleted users' homes all went: the list's line counts nothing left.
    assert report['_DeletedUsers'][2:] == ['0', '0', 'N/A', 'N/A'], report['_DeletedUsers']
    check_store(po, directory, remaining)
    # The administrator of the new post office has a home too.
    for e in entries:
        if e['kind'] == 1 and e['userid'] == b'ADMIN':
            homes.add(os.path.join(po, paths[entry_home(directory, e)[1]].split('PPO/', 1)[1]))
    on_disk = {os.path.join(po, 'U', n, leaf) for n in os.listdir(os.path.join(po, 'U'))
               for leaf in os.listdir(os.path.join(po, 'U', n))}
    assert on_disk == homes, 'folders of deleted users left: %r' % sorted(on_disk - homes)
    shutil.rmtree(home, ignore_errors=True)
    print('ok')


if __name__ == '__main__':
    main()
