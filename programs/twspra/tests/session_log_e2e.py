"""The session log and the statistics of the real server, read back.

  session_log_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office whose stored session-log settings ("SessLog" in the system
folder "Server", as form 117 writes them) ask for a new file each day with a
';' separator and a handful of events. Users are added at the console (AddUser,
written as the server itself), then anne logs in over TCP, opens her mailbox,
uploads and downloads a file, searches the directory, sends bob a message and
logs out; between them she opens and closes her mailbox's access list and deletes
the uploaded file. The day's file in "LogFiles" holds one line for each of them, in
order, each as date;time;user;event;text, the text's own fields split by ';' too,
whether the sessions, the store, mail transfer or the directory wrote the line.
The console's statistics (CMD 10107) then count in the network group what the
script did: one failed and one good login, two opens and closes (the access
list's with the mailbox's), one create, submit and directory search, the uploaded
and the downloaded bytes; and in the server group the two users added (kept in
"Stats" from the server that added them).
"""
import os
import re
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, MAKER, Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import MAILBOX, add_users, compose, homes, name_id, stop  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
MONTHS = 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split()
# Events: 9 MsgDelivery, 10 MsgDelete, 21 ConfPermissions, 1001 Login, 1002 Logout, 1005 Upload,
# 1007 Download, 1016 AddUser, 1020 Open.
EVENTS = (9, 10, 21, 1001, 1002, 1005, 1007, 1016, 1020)
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""',
         'ADD network "bob" "Brook" "B" "Bob" "" "Secret2" "" "" ""']


def settings_record(name, mode, separator, events):
    """The 140-byte stored settings: name, mode, separator switch and character, flush switch,
    then one byte per event (1 to 39 at 70 + n, 1001 to 1029 at 110 + n - 1000)."""
    b = bytearray(140)
    n = name.encode('ascii')
    b[0] = len(n)
    b[1:1 + len(n)] = n
    struct.pack_into('<H', b, 64, mode)
    b[66], b[67], b[68] = 1, ord(separator), 1
    for e in events:
        b[70 + e if e < 1000 else 110 + e - 1000] = 1
    return bytes(b)


def daily_names():
    """The day's file name ("14Dec26.TXT") for now, and for a day that turned meanwhile."""
    out = []
    for t in (time.time(), time.time() + 5 * LIMIT):
        lt = time.localtime(t)
        out.append('%02d%s%02d.TXT' % (lt.tm_mday, MONTHS[lt.tm_mon - 1], lt.tm_year % 100))
    return out


def log_lines(po, names):
    lines = []
    for name in sorted(set(names)):
        path = os.path.join(po, 'LogFiles', name)
        if os.path.exists(path):
            lines += open(path, encoding='cp1252').read().splitlines()
    return lines


def statistics(text):
    """The counters of the console's report: {(group, name): value}."""
    out, group = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.endswith('statistics:'):
            group = line.split()[0]
        elif '=' in line and group:
            name, value = (p.strip() for p in line.split('=', 1))
            if value.isdigit():
                out[(group, name)] = int(value)
    return out


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    po = os.path.join(home, 'PPO')
    with open(os.path.join(po, 'Server', 'SessLog'), 'wb') as f:
        f.write(settings_record('SESSION.LOG', 1, ';', EVENTS))
    names = daily_names()
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('\n'.join(USERS) + '\n')
    add_users(home, 'users.txt', 2)
    bob = homes(po)['bob'][0]

    up = os.path.join(home, 'report.bin')
    data = bytes((i * 13) & 0xFF for i in range(5000))
    with open(up, 'wb') as f:
        f.write(data)
    to_bob = os.path.join(home, 'to-bob.bin')
    with open(to_bob, 'wb') as f:
        f.write(name_id('bob', bob))
    body = os.path.join(home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(b'x' * 700)
    with open(os.path.join(home, 'churn.txt'), 'w') as f:
        f.write('ADD network "carl" "Carlow" "C" "Carl" "" "Secret3" "" "" ""\nDEL carl\n')
    s = Server(home, free_port(), 2)
    try:
        s.expect('started.')
        s.expect('> ')
        # One more user added and deleted by BATCH while the server runs.
        out = s.command('BATCH churn.txt', 'Batch Admin: Done.')
        assert "Add: Added 'carl'" in out and "Del: Deleted 'carl'" in out, out
        run(s, home, 'bad.tw', ['login anne Wrong1 expect 1003', 'closed'])
        run(s, home, 'anne.tw', ['login anne Secret1 expect 0', 'call 7 w0=$desktop w2=0 expect 0 save box 4',
                                 'upload $box %s expect 0' % up,
                                 'download $box 0 %s expect 0' % os.path.join(home, 'down.bin'),
                                 'post 55 w0=$desktop w2=0', 'await 7 w0=0 save acl 4', 'call 12 w0=$acl expect 0',
                                 'call 11 w0=$box w2=1 w4=0 expect 0',
                                 'call 30 w2=0 s10=bob expect 0'] +
            compose('m', 'Greetings', [to_bob], body, 700) + ['logout expect 0'])
        deadline = time.monotonic() + LIMIT
        while not any(line.split(';')[3:4] == ['MsgDelivery'] for line in log_lines(po, names)):
            if time.monotonic() > deadline:
                raise AssertionError('no delivery line:\n%s\nserver:\n%s' %
                                     ('\n'.join(log_lines(po, names)), s.text()[-3000:]))
            time.sleep(0.1)
        report = statistics(s.command('CMD 10107', 'Total Deliveries'))
    finally:
        stop(s)
    want = {'Logins': 1, 'Opens': 2, 'Closes': 2, 'Creates': 1, 'Submits': 1, 'DirSearches': 1, 'Failed UIs': 1,
            'Timeouts': 0}
    got = {name: report.get(('Network', 'Total ' + name)) for name in want}
    assert got == want, (got, report)
    assert report[('Network', 'Bytes Uploaded')] == len(data), report
    assert report[('Network', 'Bytes Downloaded')] == len(data), report
    assert all(v == 0 for (g, _), v in report.items() if g in ('Telecom', 'CLUI')), report
    assert report[('Server', 'Users added')] == 3 and report[('Server', 'Users deleted')] == 1, report
    lines = log_lines(po, names)
    assert lines, 'no session log in %s' % os.listdir(os.path.join(po, 'LogFiles'))
    fields = [line.split(';') for line in lines]
    for f in fields:
        assert len(f) >= 5, f
        assert re.fullmatch(r'\d\d/\d\d/\d{4}', f[0]) and re.fullmatch(r'\d\d:\d\d:\d\d', f[1]), f
    events = [(f[2], f[3]) for f in fields]
    assert not [f for f in fields if ',' in ''.join(f)], fields
    # The console's batch adds the users as the server itself.
    adds = [(f[2], f[4:8]) for f in fields if f[3] == 'AddUser']
    assert adds == [('Server', ['anne', 'Ashdown', 'Anne', 'A']), ('Server', ['bob', 'Brook', 'Bob', 'B']),
                    ('Server', ['carl', 'Carlow', 'Carl', 'C'])], fields
    # anne's session, in order.
    mine = [e for u, e in events if u == 'anne']
    assert mine[0] == 'Login' and mine[-1] == 'Logout', events
    for want in ('Open', 'Upload', 'Download', 'ConfPermissions', 'MsgDelete'):
        assert want in mine, (want, events)
    assert (mine.index('Open') < mine.index('Upload') < mine.index('Download') < mine.index('ConfPermissions') <
            mine.index('MsgDelete')), mine
    # The delete names the mailbox, the item and the mailbox's file.
    deleted = [f for f in fields if f[3] == 'MsgDelete'][0]
    assert deleted[5] == '0' and re.fullmatch(r'\[\d+\.\d+\]', deleted[6]), deleted
    login = [f for f in fields if f[3] == 'Login'][0]
    # Interface, platform, line kind, session number, speed, client version, protocol, peer.
    assert login[4] == 'GUI' and login[6] == 'LAN' and login[10] == 'TCP/IP' and login[11] == '127.0.0.1', login
    assert int(login[7]) >= 1, login
    # The upload's own line: the stored file, its size and the item's place.
    assert [f for f in fields if f[2] == 'anne' and f[3] == 'Upload' and f[5:6] == [str(len(data))]], fields
    download = [f for f in fields if f[3] == 'Download'][0]
    assert download[4:6] == ['report.bin', str(len(data))], download
    opened = [f for f in fields if f[3] == 'Open'][0]
    assert re.fullmatch(r'\[\d+\.\d+\]', opened[-1]), opened
    delivery = [f for f in fields if f[3] == 'MsgDelivery'][0]
    # Recipient, sender, subject, size.
    assert delivery[2] == 'Server' and delivery[4:7] == ['bob', 'Anne A. Ashdown', 'Greetings'], delivery
    # Events that are switched off write nothing.
    assert not [f for f in fields if f[3] not in ('AddUser', 'Login', 'Logout', 'Open', 'Upload', 'Download',
                                                   'MsgDelivery', 'MsgDelete', 'ConfPermissions')], fields
    shutil.rmtree(home, ignore_errors=True)
    print('the session log end to end: ok')


if __name__ == '__main__':
    main()
