"""Mail submitted, delivered and read back per second: the real server driven by
twscript, beside Postfix delivering into Maildirs that Dovecot's IMAP reads, in
the same run, with 1, 10 and 250 clients and 1 and 10 recipients a message; and
the server alone with 200 sessions sending and reading at once.

  mail_vs_postfix.py <twspra> <twpomake> <twscript> <scratch folder> [messages]

For each case, N senders send `messages` messages in all (at least one each),
each message to R receivers; then every receiver reads what came to it. Both
sides start from fresh stores and keep their default durability (the server's
journal and store synced; Postfix's queue files and Maildir deliveries synced).
- ours: twscript with N clients logs in, writes and sends (request 26) each
  message; once every receiver's mailbox holds its messages, twscript with one
  client a receiver lists the mailbox and opens, reads and closes every message.
- theirs: N SMTP clients (one thread and connection each) hand the messages to
  Postfix's smtpd; the virtual delivery agent writes them into each receiver's
  Maildir; once all are there, one Dovecot imap process a receiver (started as
  its login would, preauthenticated) selects the inbox and fetches every body.
Prints, per case, messages per second of each side (messages sent over the
time from the first send to the last body read) and the ratio ours / theirs;
with TW_MAIL_PHASES set, also how long our sends, the wait for the deliveries and
the reads took. The case busy200 (TW_MAIL_CASES names the cases) runs 200
sessions, each writing a message to the next one, sending it, listing its
mailbox and reading an item, over and over, for TW_MAIL_BUSY_SECONDS (60): it
prints the sends accepted a second and how many the full queue refused (1024).
Postfix runs as a private instance in the scratch folder (its own main.cf and
master.cf, its smtpd on an ephemeral loopback port); starting it needs root,
so without root the Postfix side is skipped and said so.

Measured on the shared 8-core build machine under a load of 30-60 (other builds
and test runs; a sync of a small file took 2-5 ms), 100 messages a case, both
sides in the same run (messages/s, ours / Postfix with Dovecot), two runs (the
second with bookkeeping syncs waiting up to a second instead of half a second):
  1 x 1: 35.3 / 49.7 (0.71)    1 x 10: 17.6 / 17.6 (1.00)
  10 x 1: 49.3 / 23.3 (2.12)   10 x 10: 22.4 / 17.1 (1.31)
  250 x 1: 6.1 / 5.9 (1.05)    250 x 10: 5.2 / 5.7 (0.92)
and
  1 x 1: 35.7 / 69.7 (0.51)    1 x 10: 23.7 / 26.8 (0.89)
  10 x 1: 38.3 / 33.7 (1.13)   10 x 10: 24.6 / 26.6 (0.92)
  250 x 1: 5.9 / 6.0 (0.98)    250 x 10: 6.0 / 6.2 (0.96)
The build before, in a run under a load of 30-48 (a sync about 3.5 ms), gave
0.20, 0.45, 0.31, 0.25, 0.10 and 0.14 in the same order.
The server is single-threaded and waits for each of its syncs, while Postfix's
processes sync side by side. Counted with strace, a message of the 1 x 1 case
now costs about five syncs instead of eight: on the sender's path the FID table
(the new message file's record), the message and the journal; in the delivery
batch the message's link count (the containers and profiles of a batch of up to
64 messages are synced once); and the reader's history mark, synced a little
later with other bookkeeping (login times, item sizes), so that the marks of
several readers of one message share a sync. What bounds the 250-client cases is
the accounts' first logins in the measured window: each makes the FID records
of the account's files (about three table syncs a user, some 1,750 for 500
sessions), beside the deliveries to 250 mailboxes and profiles.

Then, on a quieter machine (load 4-35), each step measured in one run of its own,
100 messages a case (ours / Postfix with Dovecot, ratio), in the order 1 x 1,
1 x 10, 10 x 1, 10 x 10, 250 x 1, 250 x 10:
  before:                                        0.83, 0.95, 1.00, 1.08, 1.99, 0.87
    (45.8/55.5, 19.8/20.9, 31.5/31.6, 25.1/23.2, 12.3/6.2, 5.4/6.2)
  accounts made with desktop, mailbox and unread table (a first login writes
  no file-table record):                         1.04, 1.08, 1.36, 1.30, 3.06, 1.21
    (49.1/47.2, 25.9/24.0, 43.6/32.0, 27.8/21.4, 21.0/6.9, 7.6/6.3)
  and new plain files' table records synced with the later syncs:
                                                 1.86, 1.06, 2.17, 1.50, 2.91, 1.10
    (63.9/34.4, 15.4/14.6, 47.5/21.9, 19.9/13.3, 16.0/5.5, 9.0/8.2)
Counted with strace in the 1 x 1 case (20 messages), the file table's syncs went
from 21 (one a message, at its making) to 1, the later sync; a message now costs
about four syncs: the message at the send, the journal (shared by the sends of a
round), the message's link count in the delivery batch and the reader's history
mark (later). The absolute figures move with the machine's load by up to a half
between runs; the ratios of one run hold better. What is left on the sender's
path is two syncs of two files (message, journal); a journal record holding the
message until its delivery would make it one.

Counted with strace (the server's fsync and fdatasync in the measured run, 20
messages a case, load about 55), a message cost 5.2 syncs in the 1 x 1 case, 8.1
in 1 x 10, 8.8 in 10 x 1 and 9.3 in 10 x 10. By file in the 1 x 10 case: the
message file three times (its send, its link count in the delivery batch, the
reader's history mark), the journal once a send, and once a batch each of the
ten recipients' mailbox lists and profiles. Each sync took 0.3 to 4 ms as the
load went. Profiled with perf (1 x 10, 100 messages), the server was on the
processor for 1.4 s of its 4.4 s: it mostly waits for its clients' next request
(a message of ten recipients is 15 requests, one a name, and a reader opens,
reads and closes each message, against one FETCH of all of them for IMAP) and
for its syncs; of its own time the system calls take most (file lookups, seeks,
syncs, socket sends and polls), no function of the server over 1 %.

A batch's files are now synced side by side (helper threads, one commit of the
file system's journal for all, the other sessions going on meanwhile), and a
delivery yields once a tick instead of after every recipient. One run, under a
load of 48-63 (messages/s, ours / Postfix with Dovecot, ratio):
  1 x 1: 51.0 / 34.5 (1.48)     1 x 10: 24.5 / 24.6 (1.00)
  10 x 1: 56.8 / 23.2 (2.45)    10 x 10: 31.7 / 19.7 (1.61)
  250 x 1: 27.1 / 5.2 (5.19)    250 x 10: 20.8 / 4.4 (4.76)
Our phases in that run (send, wait for the deliveries, read): 1 x 10 2.72, 0.01
and 1.35 s; 10 x 10 1.30, 0.59 and 1.26 s. The same build with the batch's files
synced one after another, three pairs of runs side by side at a load of 44-48:
1 x 1 47.2 / 61.7, 36.2 / 48.1; 1 x 10 24.1 / 26.8, 20.0 / 25.3; 10 x 10 22.6 /
30.9, 25.5 / 31.3 (one after another / side by side). A single file's sync on a
helper thread, the task yielding meanwhile, was slower (1 x 1 26-27 against 31-34
msg/s): the helper's start and the wake-up cost more than the others gain, so a
lone file is synced at once.
busy200 in that run: 200 sessions for 60 s: 55.0 sends accepted a second, 61348
refused with 1024 (95 % of the tries) with a queue of 816 (four a session). The
server is on the processor about half the time; what holds the deliveries back
is the send path's own syncs (the message and the journal), each made at once
by the single thread while every session waits. Neither longer delivery slices
under a backlog nor larger batches changed the count (53 to 60 accepted a second).

A TCP link that has just sent no longer asks its socket for input the event loop
has not seen, and offers a full socket its output only every eighth round
(bench_comm_transports, StackTcp/64 against PlainTcp/64: 0.37x before, 1.3x
after, 139k against 107k messages a second). One run after it, under a load of
23-37 (messages/s, ours / Postfix with Dovecot, ratio; our phases send,
deliveries, reads):
  1 x 1: 54.6 / 41.0 (1.33)  1.39, 0.00, 0.44 s
  1 x 10: 26.5 / 19.6 (1.35)  2.15, 0.01, 1.61 s
  10 x 1: 67.1 / 28.0 (2.40)  1.12, 0.04, 0.33 s
  10 x 10: 27.2 / 19.4 (1.40)  1.98, 0.39, 1.30 s
  250 x 1: 36.0 / 5.4 (6.62)  4.92, 0.84, 1.19 s
  250 x 10: 27.9 / 6.1 (4.61)  4.14, 1.87, 2.94 s
  busy200: 45.2 sends accepted a second, 126479 refused with 1024 (98 %)
An earlier run of the same build (load 23-25): 0.74 (46.8 / 63.0), 1.23, 2.46,
1.42, 5.49, 4.47; busy200 24.8 a second. Postfix's own figure moves by half from
run to run on this machine, ours by a quarter.
Tried and not kept: each task holding a sync batch of its own, so that a send's
message sync and its journal sync went to helper threads while the other
sessions ran (the journal's next sync covering the sends that came meanwhile).
In 20-s busy200 runs side by side it accepted fewer sends (48.0 and 51.3 a
second against 63.0 and 66.1 without it), though fewer tries were refused: with
the queue full, the sends accepted are the deliveries a second, and the syncs of
200 sends in flight at once slow the delivery batch's own. What bounds busy200 is
the delivery, not the sender's path; 1 x 1 is bound by the sender's two syncs one
after the other (the message, then the journal record that names it, both
before the answer).
"""
import os
import shutil
import smtplib
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, '..', '..', 'programs', 'twspra', 'tests')
sys.path.insert(0, TESTS)
from login_e2e import Server, free_port  # noqa: E402
from mail_e2e import SENT, add_users, compose, name_id, stop  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
TOTAL = int(sys.argv[5]) if len(sys.argv) > 5 else 100
CASES = os.environ.get('TW_MAIL_CASES', '1x1 1x10 10x1 10x10 250x1 250x10 busy200').split()
BODY = bytes(65 + i % 26 for i in range(700))
# The mailbox a login opens beside the desktop (ObjID 10).
MAILBOX = 11
NOBODY = 65534
IMAP = '/usr/lib/dovecot/imap'
LIMIT = float(os.environ.get('TW_MAIL_LIMIT', '600'))
# How long the busy case (many sessions sending and reading at once) runs, in seconds.
BUSY = float(os.environ.get('TW_MAIL_BUSY_SECONDS', '60'))


def plan(senders, recipients):
    """Receivers, messages per sender, and the receivers of sender k (0-based) in order."""
    receivers = max(senders, recipients)
    per = max(1, TOTAL // senders)
    return receivers, per, lambda k: [(k + j) % receivers for j in range(recipients)]


def wait_until(what, test):
    deadline = time.monotonic() + LIMIT
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError('waited in vain for ' + what)
        time.sleep(0.01)


# ---- the server ----

def drive(home, port, name, lines, clients):
    """twscript with that many clients on the script; its whole run bounded by LIMIT."""
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    # A client that finds every session taken (the pipe holds one of the 250) tries again
    # until a session frees, within the run's bound.
    r = subprocess.run([SCRIPT, '-n', str(clients), '-t', str(int(LIMIT)), '-r', '100000', '127.0.0.1', str(port), path],
                       capture_output=True, text=True, timeout=LIMIT + 30)
    if r.returncode != 0:
        raise AssertionError('twscript exit %d:\n%s' % (r.returncode, r.stdout[-3000:]))

def item_count(path):
    try:
        with open(path, 'rb') as f:
            head = f.read(16)
    except OSError:
        return 0
    return int.from_bytes(head[12:14], 'little') if len(head) >= 16 else 0


def ours(case_dir, senders, recipients):
    receivers, per, targets = plan(senders, recipients)
    home = os.path.join(case_dir, 'home')
    os.makedirs(home)
    subprocess.run([MAKER, home], check=True, stdout=subprocess.DEVNULL, timeout=LIMIT)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        for k in range(1, senders + 1):
            f.write('ADD network "s%d" "Sender%d" "S" "Bench" "" "p" "" "" ""\n' % (k, k))
        for k in range(1, receivers + 1):
            f.write('ADD network "r%d" "Receiver%d" "R" "Bench" "" "p" "" "" ""\n' % (k, k))
    # The server runs at most 250 sessions; senders and receivers take turns.
    sessions = min(max(senders, receivers) + 4, 250)
    _, found = add_users(home, 'users.txt', sessions)
    for k in range(senders):
        for j, r in enumerate(targets(k)):
            with open(os.path.join(home, 'to-%d-%d.bin' % (k + 1, j)), 'wb') as f:
                f.write(name_id('r%d' % (r + 1), found['r%d' % (r + 1)][0]))
    body = os.path.join(home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(BODY)
    send = ['login s%d p expect 0']
    for m in range(per):
        # A send the full queue turns away (1024) goes again, as a user would send it again.
        send += [line + ' busy 1024' if line.startswith('call %d ' % SENT) else line
                 for line in compose('m', 'm%d' % m, [os.path.join(home, 'to-%%d-%d.bin' % j) for j in range(recipients)],
                                     body, len(BODY))]
    send += ['logout expect 0', 'closed']
    each = senders * per * recipients // receivers
    read = ['login r%d p expect 0', 'call 66 w0=%d w2=1 expect 0' % MAILBOX,
            'collect %d %s' % (MAILBOX, os.path.join(home, 'list-%d.bin'))]
    for i in range(each):
        read += ['call 7 w0=%d w2=%d expect 0 save m 4' % (MAILBOX, i),
                 'collect $m %s' % os.path.join(home, 'read-%d.bin'), 'call 12 w0=$m expect 0']
    read += ['logout expect 0', 'closed']
    boxes = [found['r%d' % (k + 1)][1] for k in range(receivers)]
    s = Server(home, free_port(), sessions)
    try:
        s.expect('started.')
        s.expect('> ')
        start = time.monotonic()
        drive(home, s.port, 'send.tw', send, senders)
        t1 = time.monotonic()
        wait_until('the server\'s deliveries', lambda: all(item_count(b) >= each for b in boxes))
        t2 = time.monotonic()
        drive(home, s.port, 'read.tw', read, receivers)
        took = time.monotonic() - start
        if os.environ.get('TW_MAIL_PHASES'):
            print('  phases: send %.2f s, deliveries %.2f s, reads %.2f s' % (t1 - start, t2 - t1, start + took - t2), flush=True)
    finally:
        stop(s)
    for k in range(receivers):
        got = os.path.getsize(os.path.join(home, 'read-%d.bin' % (k + 1)))
        assert got >= each * len(BODY), (k, got)
    return senders * per, took


def busy(case_dir, sessions):
    """That many sessions, each sending a message to the next one and reading its own mailbox
    in turns, for BUSY seconds: the sends accepted a second and those the full queue refused."""
    home = os.path.join(case_dir, 'home')
    os.makedirs(home)
    subprocess.run([MAKER, home], check=True, stdout=subprocess.DEVNULL, timeout=LIMIT)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        for k in range(1, sessions + 1):
            f.write('ADD network "b%d" "Busy%d" "B" "Bench" "" "p" "" "" ""\n' % (k, k))
    _, found = add_users(home, 'users.txt', sessions + 4)
    for k in range(1, sessions + 1):
        to = 'b%d' % (k % sessions + 1)
        with open(os.path.join(home, 'to-%d.bin' % k), 'wb') as f:
            f.write(name_id(to, found[to][0]))
    body = os.path.join(home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(BODY)
    # More rounds than a client gets through in the time: the run is cut at its end. A refused
    # send (1024) goes again after a pause, as a user would send it again.
    script = ['login b%d p expect 0']
    for m in range(2000):
        script += [line + ' busy 1024' if line.startswith('call %d ' % SENT) else line
                   for line in compose('m', 'm%d' % m, [os.path.join(home, 'to-%d.bin')], body, len(BODY))]
        script += ['call 66 w0=%d w2=1 expect 0' % MAILBOX,
                   'call 7 w0=%d w2=%d expect 0 save r 4' % (MAILBOX, m), 'call 12 w0=$r expect 0']
    path = os.path.join(home, 'busy.tw')
    with open(path, 'w') as f:
        f.write('\n'.join(script) + '\n')
    s = Server(home, free_port(), sessions + 4)
    counts = {'0': 0, '1024': 0}
    try:
        s.expect('started.')
        s.expect('> ')
        p = subprocess.Popen([SCRIPT, '-n', str(sessions), '-t', str(int(LIMIT)), '-r', '100000', '127.0.0.1',
                              str(s.port), path], stdout=subprocess.PIPE, text=True)
        failed = []

        def tally():
            for line in p.stdout:
                words = line.split()
                if len(words) == 6 and words[2:5] == ['reply', str(SENT), 'rc']:
                    counts[words[5]] = counts.get(words[5], 0) + 1
                elif 'FAILED' in line:
                    failed.append(line)

        reader = threading.Thread(target=tally)
        reader.start()
        # Counted from the first send: the logins of all the sessions come before.
        wait_until('the first send', lambda: counts['0'] + counts['1024'] > 0 or p.poll() is not None)
        start = time.monotonic()
        before = dict(counts)
        time.sleep(BUSY)
        took = time.monotonic() - start
        during = {k: counts.get(k, 0) - before.get(k, 0) for k in counts}
        p.kill()
        p.wait(timeout=LIMIT)
        reader.join(timeout=LIMIT)
        assert not failed, failed[:5]
    finally:
        stop(s)
    sent = during.get('0', 0)
    refused = during.get('1024', 0)
    return ('%d sessions for %d s: %.1f sends accepted a second, %d refused with 1024 (%.0f %% of the tries)' %
            (sessions, BUSY, sent / took, refused, 100.0 * refused / max(1, sent + refused)))


# ---- Postfix and Dovecot ----

MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {d}/queue
data_directory = {d}/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
meta_directory = /etc/postfix
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = {d}/postfix.log
maillog_file_prefixes = {d}
myhostname = bench.local
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_recipient_maps =
smtpd_banner = $myhostname ESMTP
virtual_mailbox_domains = bench.test
virtual_mailbox_base = {d}/mail
virtual_mailbox_maps = texthash:{d}/conf/vmailbox
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{uid}
virtual_minimum_uid = 100
"""

MASTER_CF = """\
127.0.0.1:{port} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


def postfix(d, command):
    return subprocess.run(['/usr/sbin/postfix', '-c', os.path.join(d, 'conf'), command], capture_output=True,
                          text=True, timeout=LIMIT)


def imap_read(d, user, expect):
    """One Dovecot imap process for the user: SELECT and FETCH of every body; the count."""
    conf = os.path.join(d, 'imap.conf')
    mail = os.path.join(d, 'mail', user)
    cmd = ['setpriv', '--reuid=%d' % NOBODY, '--regid=%d' % NOBODY, '--clear-groups', 'env', 'USER=' + user,
           'HOME=' + mail, IMAP, '-c', conf]
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = [p.stdout.readline()]
    for k, c in enumerate(['select INBOX', 'fetch 1:* (FLAGS)', 'fetch 1:* (BODY.PEEK[])', 'logout']):
        tag = b'%c ' % (ord('a') + k)
        p.stdin.write(tag + c.encode() + b'\r\n')
        p.stdin.flush()
        while True:
            line = p.stdout.readline()
            assert line, b''.join(out[-10:]) + p.stderr.read()
            out.append(line)
            if line.startswith(tag):
                assert line.startswith(tag + b'OK'), line
                break
    p.stdin.close()
    p.wait(timeout=LIMIT)
    got = b''.join(out).count(b' FETCH (BODY[] {')
    assert got == expect, (user, got, expect)


def theirs(case_dir, senders, recipients):
    receivers, per, targets = plan(senders, recipients)
    d = os.path.join(case_dir, 'postfix')
    for sub in ('conf', 'queue', 'data', 'mail', 'run'):
        os.makedirs(os.path.join(d, sub))
    port = free_port()
    with open(os.path.join(d, 'conf', 'main.cf'), 'w') as f:
        f.write(MAIN_CF.format(d=d, uid=NOBODY))
    with open(os.path.join(d, 'conf', 'master.cf'), 'w') as f:
        f.write(MASTER_CF.format(port=port))
    with open(os.path.join(d, 'conf', 'vmailbox'), 'w') as f:
        for k in range(receivers):
            f.write('r%d@bench.test r%d/Maildir/\n' % (k + 1, k + 1))
    shutil.chown(os.path.join(d, 'data'), 'postfix')
    os.chmod(os.path.join(d, 'mail'), 0o777)
    for p in (case_dir, d):
        os.chmod(p, 0o755)
    with open(os.path.join(d, 'imap.conf'), 'w') as f:
        f.write('base_dir = %s/run\nstate_dir = %s/run\nmail_location = maildir:~/Maildir\nlog_path = %s/imap.log\n'
                'ssl = no\n' % (d, d, d))
    os.chmod(os.path.join(d, 'run'), 0o777)
    r = postfix(d, 'start')
    assert r.returncode == 0, r.stdout + r.stderr
    try:
        wait_until('Postfix\'s smtpd', lambda: connectable(port))
        each = senders * per * recipients // receivers
        message = b'From: bench@bench.local\r\nSubject: m\r\n\r\n' + BODY

        def sender(k):
            with smtplib.SMTP('127.0.0.1', port, timeout=LIMIT) as c:
                for _ in range(per):
                    c.sendmail('s%d@bench.local' % (k + 1), ['r%d@bench.test' % (r + 1) for r in targets(k)], message)

        def count(k):
            try:
                return len(os.listdir(os.path.join(d, 'mail', 'r%d' % (k + 1), 'Maildir', 'new')))
            except OSError:
                return 0

        start = time.monotonic()
        parallel(sender, senders)
        wait_until('Postfix\'s deliveries', lambda: all(count(k) >= each for k in range(receivers)))
        parallel(lambda k: imap_read(d, 'r%d' % (k + 1), each), receivers)
        took = time.monotonic() - start
    finally:
        postfix(d, 'stop')
    return senders * per, took


def connectable(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=1):
            return True
    except OSError:
        return False


def parallel(fn, n):
    errors = []

    def body(k):
        try:
            fn(k)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


def main():
    scratch = os.path.join(SCRATCH, 'bench-%d' % os.getpid())
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    can_postfix = os.geteuid() == 0 and os.path.exists('/usr/sbin/postfix') and os.path.exists(IMAP)
    if not can_postfix:
        print('Postfix side skipped: a private Postfix instance starts only as root, with the postfix and '
              'dovecot-imapd packages installed')
    print('%-22s %14s %14s %8s' % ('clients x recipients', 'ours msg/s', 'Postfix msg/s', 'ratio'))
    for case in CASES:
        if case.startswith('busy'):
            case_dir = os.path.join(scratch, case)
            print(busy(case_dir, int(case[4:])), flush=True)
            shutil.rmtree(case_dir, ignore_errors=True)
            continue
        senders, recipients = map(int, case.split('x'))
        case_dir = os.path.join(scratch, '%d-%d' % (senders, recipients))
        try:
            n, t = ours(case_dir, senders, recipients)
            mine = n / t
        except AssertionError as e:
            # A case the server cannot carry is reported and the others still run.
            mine = None
            failed = [x for x in str(e).splitlines() if 'ran the script' in x or 'FAILED' in x]
            print('%d x %d: the server side failed: %s' % (senders, recipients, (failed or ['?'])[-1]), flush=True)
        line = '%-22s %14s' % ('%d x %d' % (senders, recipients), '%.1f' % mine if mine else '-')
        if can_postfix:
            n2, t2 = theirs(case_dir, senders, recipients)
            other = n2 / t2
            line += ' %14.1f %8s' % (other, '%.2f' % (mine / other) if mine else '-')
        print(line, flush=True)
        shutil.rmtree(case_dir, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
