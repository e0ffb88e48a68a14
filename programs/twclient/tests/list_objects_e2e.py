"""The client's lists against the real server, scripted without windows.

  list_objects_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with two users. erin, through the scripted client, asks who has
a session, searches the directory and lists it and its privilege groups, gives bob
rights on her mailbox and takes them back, writes a note and reads its history; she is
refused the session list. She then asks who she is, and lists the directory by kinds, by
the members of a privilege group (bob is in one she is not) and in the request's second
form. The administrator reads the session list.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from clientlib import LIMIT, settings  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = ['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Pw456" "" "555-0006" ""',
         'PGADD bob "Remote Users"']
# Kind masks of a directory list: users (kind 1), telecom users (5), any kind not named.
USERS_ONLY, TELECOM_ONLY, OTHER_KINDS = 0x0008, 0x0010, 0x8000
GROUPS_TRIED = 16


def scripted(home, tws, lines):
    """Runs the scripted client; its output lines."""
    script = os.path.join(home, os.path.basename(tws) + '.txt')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    r = subprocess.run([CLIENT, '--headless', tws, '--script', script], capture_output=True, text=True,
                       timeout=LIMIT * 3, cwd=home, env=dict(os.environ, TW_HOME=home))
    assert r.returncode == 0 and 'logged off' in r.stdout, r.stdout + r.stderr
    return r.stdout.splitlines()


def lists(out):
    """The lists printed: [(title, count, [lines])], in order."""
    found = []
    for line in out:
        if line.startswith('list '):
            words = line.split()
            found.append((' '.join(words[1:-1]), int(words[-1]), []))
        elif line.startswith('line ') and found:
            found[-1][2].append(line[5:])
    return found


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    try:
        erin = settings(home, 'erin', s.port, user='erin', password='Pw123')
        out = scripted(home, erin, [
            'who', 'search Barlow', 'search Nobody', 'directory', 'directory groups', 'sessions',
            'desktop', 'acl MailBox', 'acl-add bob 1DF64', 'acl-add nobody 1', 'acl-remove 0',
            'desktop', 'open-item MailBox', 'wait', 'create Note', 'body a *short* note', 'close',
            'desktop', 'open-item MailBox', 'wait', 'history Note'])
        got = lists(out)
        titles = [t for t, _, _ in got]
        assert titles == ['Users Online', 'Directory Search', 'Directory Search', 'Directory', 'Privilege Groups',
                          'Access List', 'Access List', 'Access List', 'History'], out
        who, found, none, directory, groups, acl0, acl1, acl2, history = got
        assert who[1] == 1 and who[2][0].startswith('* ') and 'Evans' in who[2][0], who       # erin alone, online
        assert found[1] == 1 and 'Barlow' in found[2][0] and not found[2][0].startswith('*'), found
        assert none[1] == 0, none
        assert {'(erin)', '(bob)', '(ADMIN)'} <= {line.split()[-1] for line in directory[2]}, directory
        assert groups[1] >= 4 and all(line.endswith('group') for line in groups[2]), groups
        assert 'sessions failed 1030' in out, out
        assert acl0[1] == 0, acl0
        assert acl1[2] == ['bob  rights 0001DF64'], acl1
        assert 'acl-add failed 1003' in out, out                                            # no such user
        assert acl2[1] == 0, acl2
        # made by erin today; the server's time is its local wall-clock time
        today = time.strftime('%Y-%m-%d')
        assert history[1] >= 1 and history[2][0].startswith(today) and history[2][0].endswith('created  erin'), history

        people = {'(erin)', '(bob)', '(ADMIN)'}
        out = scripted(home, erin, ['identity', 'directory kinds=%x' % USERS_ONLY, 'directory kinds=%x' % TELECOM_ONLY,
                                    'directory kinds=%x' % OTHER_KINDS, 'directory second'] +
                       ['directory kinds=%x group=%d' % (USERS_ONLY, n) for n in range(GROUPS_TRIED)])
        assert 'identity erin|E|Evans' in out, out
        got = lists(out)
        assert len(got) == 4 + GROUPS_TRIED and not any('failed' in line for line in out), out
        users, telecom, others, second = got[:4]
        assert people <= {line.split()[-1] for line in users[2]}, users
        assert not any(line.endswith('group') for line in users[2]), users
        assert telecom[1] == 0, telecom
        assert not people & {line.split()[-1] for line in others[2]}, others
        assert second[1] == directory[1] and sorted(second[2]) == sorted(directory[2]), (second, directory)

        def members(name):
            return {n for n, (_, _, rows) in enumerate(got[4:]) if any(row.split()[-1] == name for row in rows)}
        assert len(members('(bob)') - members('(erin)')) == 1, got[4:]
        assert members('(erin)') <= members('(bob)'), got[4:]

        admin = settings(home, 'admin', s.port, user='ADMIN', password=admin_password)
        out = scripted(home, admin, ['sessions'])
        sessions = lists(out)
        assert sessions and sessions[0][0] == 'Sessions', out
        rows = sessions[0][2]
        assert any('ADMIN' in row and 'TCP/IP' in row for row in rows), rows
        assert len(rows) >= 4, rows
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('client lists: ok')


if __name__ == '__main__':
    main()
