"""Two real servers, each with a gateway to the other that its administrator defines.

  two_servers_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B are fresh post offices whose profiles admit gateway logins and
name the site ("SiteA", "SiteB"). Each has an account the other's gateway logs in as (toB at A, toA at B): mail for the
other site waits in that account's mailbox. A also has a route to a third site in
its directory, which it loads at start. At each running server the administrator
writes a gateway definition (a form document of form 126 whose fields name the
gateway, its mailbox account and its settings document) and closes it; a user
may not make a document of that form (1030), so defines nothing. The console
then lists the gateway, and at A the route with its site id and hops. A user at
each site sends a message through the account of the other; "Replicate Now" at
the console starts the gateway run, which logs in to the partner, takes the
message and delivers it; a partner's run calling in while mail for it waits
starts this side's run along (TwoWay), so either run may carry a message and
each step waits until no run of either site is going. Checked: the mail arrives both ways with its whole
subject, longer than an item's name, alice's addressed to "bob,SiteB" (a name at
the receiving site itself); names B cannot deliver ("nobody", and "bob,Nowhere"
for a site without a route) come back to alice at A in one notice with their
reasons (2008, 2011), through both gateways. bob's message also goes to toB, so
at A it lands in the mailbox of the gateway back to B: B's next run takes it,
sees that A had it from B itself (a possible gateway loop) and sends B's
administrator a notice naming where it was going, and the message leaves A's
gateway mailbox; a further run carries nothing more.
Redefined with a demand threshold of one, A's gateway starts by itself once a
message is delivered into its account's mailbox. Both servers are restarted: the
gateways come back as last defined (A's with its demand threshold) and carry a
new message. After both servers stop, the mailboxes read by the independent
container reader hold each message once and nothing waits for the partner.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import admit_gateways  # noqa: E402
from gateway_e2e import mail_homes  # noqa: E402
from gateway_e2e import LIMIT, MAKER, Server, compose, free_port, name_id, script  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import field  # noqa: E402
from mail_e2e import list_box, mailbox, read_item  # noqa: E402
from objects_e2e import data_of, items, pascal, replies  # noqa: E402
import users_e2e  # noqa: E402  (on the path through login_e2e)

SCRATCH = os.path.abspath(sys.argv[4])
MAILBOX = 11
FORM_GATEWAY, FORM_DOC = 126, 17
NO_ROUTE = ('Unable to route the message to the specified site. The forwarding server has no route '
            'defined for that site.')
REMOVED = 0x1000  # an item's flag once it was taken out of its container
SUBJECT_IN_ITEM = 29  # a subject's characters that travel in its item's name
# twscript writes an underscore as a space.
SUBJECTS = {'A': 'From alice at A through the gateway to B', 'B': 'From bob at B back over the other gateway'}


def text_field(value):
    """A text field's wire value: type 0, then the Pascal string."""
    data = value.encode('cp1252')
    return struct.pack('>HB', 0, len(data)) + data


def number_field(value, wide=False):
    """A number's wire value: type 14 with 32 bits, or type 6 with 16."""
    return struct.pack('>Hi', 14, value) if wide else struct.pack('>Hh', 6, value)


def definition(name, account, settings):
    """The gateway definition's fields by field number."""
    return {1401: text_field(name), 1404: text_field(account), 1405: text_field(settings),
            1408: number_field(4, True), 1413: number_field(1), 1415: number_field(600, True),
            1416: number_field(1)}


def write_form(site, user, password, name, fields, expect='0', form=FORM_GATEWAY, refused=None):
    """user logs in at the site, makes a form document (a gateway definition unless told) in
    the mailbox, writes its fields and closes it (the close is what the server processes);
    expect None takes whatever the close answers. refused: the code the create itself answers,
    after which nothing more is sent."""
    create = 'call 13 b0=%d s1=%s w26=%d w30=%d' % (FORM_DOC, name, MAILBOX, form)
    if refused:
        script(site.server, site.home, 'form-%s.tw' % name,
               ['login %s %s expect 0' % (user, password), create + ' expect %s' % refused, 'logout expect 0',
                'closed'])
        return
    lines = ['login %s %s expect 0' % (user, password), create + ' expect 0 save g 4']
    for number, value in sorted(fields.items()):
        path = os.path.join(site.home, 'field-%d.bin' % number)
        with open(path, 'wb') as f:
            f.write(value)
        lines.append('call 9 w0=$g w2=%d w8=%d f10=%s:0:%d expect 0' % (number, len(value), path, len(value)))
    lines += ['call 12 w0=$g' + ('' if expect is None else ' expect %s' % expect), 'logout expect 0', 'closed']
    script(site.server, site.home, 'form-%s.tw' % name, lines)


# How many times as fast a server's clock runs under faketime.
CLOCK_SPEED = 4


class TimedServer(Server):
    """The server under faketime: its clock starts at start and runs CLOCK_SPEED times as fast."""

    def __init__(self, home, port, sessions, start):
        with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
            f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\nNETSESSIONS %d\n' % (port, sessions))
        self.port = port
        users_e2e.Server.__init__(self, home, ['/usr/bin/faketime', '-f', '@%s x%d' % (start, CLOCK_SPEED)])


class Site:
    def __init__(self, base, name, site_id, users, extra=()):
        self.name, self.site_id = name, site_id
        self.home = os.path.join(base, name)
        os.makedirs(self.home)
        made = subprocess.run([MAKER, self.home], check=True, capture_output=True, text=True, timeout=LIMIT).stdout
        self.admin = field(made, 'Administrator password:', 'password:')
        batch = os.path.join(self.home, 'users.txt')
        with open(batch, 'w') as f:
            for user, password in users:
                f.write('ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""\n' % (user, user, user, password))
            f.write(''.join(line + '\n' for line in extra))
        server = Server(self.home, free_port(), 4)
        server.expect('started.')
        server.command('BATCH ' + batch, 'Batch Admin: Done.')
        server.quit()
        self.po = os.path.join(self.home, 'PPO')
        admit_gateways(self.po, site_id, 'Site' + name)
        self.homes = mail_homes(self.po)
        self.port = free_port()
        self.server = None

    def settings(self, partner, user, password):
        """The settings document that reaches partner as user (and its connection document)."""
        os.makedirs(os.path.join(self.home, 'Settings'), exist_ok=True)
        os.makedirs(os.path.join(self.home, 'TWP'), exist_ok=True)
        with open(os.path.join(self.home, 'TWP', 'to%s.twp' % partner.name), 'w') as f:
            f.write('SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d\r\n' % partner.port)
        doc = 'Site%s.tws' % partner.name
        with open(os.path.join(self.home, 'Settings', doc), 'w') as f:
            f.write('CONNVIA = to%s.twp\r\nUSERID = %s\r\nPASSWORD = %s\r\n' % (partner.name, user, password))
        return doc

    def start(self, clock=None):
        """Starts the site's server, stopping the one that runs: on the real clock, or with
        clock (a time of the zone in TZ) under faketime from that time, CLOCK_SPEED times as fast."""
        self.stop()
        self.server = TimedServer(self.home, self.port, 4, clock) if clock else Server(self.home, self.port, 4)
        self.server.expect('started.')

    def stop(self):
        """Stops the site's server when it runs."""
        if self.server:
            self.server.quit()
            self.server = None

    def waiting(self, account):
        """The items that still wait in account's mailbox (read from the files, the server
        stopped)."""
        return [item for item in mailbox(self.homes[account][1]) if not item[1] & REMOVED]

    def replicate(self, gateway):
        """Replicate Now at the console; waits until the run has ended."""
        self.server.command('CMD 10105', 'Gateway %s start (Forced)' % gateway)
        return self.server.expect('Gateway %s completed.' % gateway)

    def read(self, user, password, head):
        """The whole subject and the body of the one unread item of user's mailbox whose name
        starts with head: the item's name as far as a subject's head goes, then the rest."""
        listing, message = os.path.join(self.home, 'list.bin'), os.path.join(self.home, 'item.bin')
        for path in (listing, message):  # collected replies are appended
            if os.path.exists(path):
                os.remove(path)
        script(self.server, self.home, 'list.tw', ['login %s %s expect 0' % (user, password)] + list_box(listing) +
               ['logout expect 0', 'closed'])
        found = [(index, name) for index, name, new in items(listing) if new and name.startswith(head)]
        assert len(found) == 1, (head, items(listing), self.server.text()[-6000:])
        index, name = found[0]
        script(self.server, self.home, 'read.tw', ['login %s %s expect 0' % (user, password)] +
               read_item(index, 'm', message) + ['logout expect 0', 'closed'])
        recs = replies(message)
        rest = [pascal(b, 0) for t, _, _, b in recs if t == 9]
        return name[:SUBJECT_IN_ITEM] + (rest[0] if rest else ''), data_of(recs, 6).decode('cp1252')


def running(site):
    """Whether the console lists a gateway of the site as running."""
    return '/Run ' in site.server.command('CMD 10237', 'routes')


def settle(*sites):
    """Waits until no gateway of the sites runs in two rounds over all of them one after the
    other (a run of one site may start another's while it is logged in there), at most LIMIT
    seconds."""
    deadline = time.monotonic() + LIMIT
    quiet = 0
    while quiet < 2:
        assert time.monotonic() < deadline, 'the gateway runs did not end'
        quiet = quiet + 1 if not any([running(site) for site in sites]) else 0


def send(site, user, password, to_names, via_account, subject):
    """user at site sends a message to the names through the account's mailbox there (None: the
    names alone, as a client writes what its user typed, which the server looks up)."""
    to = []
    for at, to_name in enumerate(to_names):
        to.append(os.path.join(site.home, 'to-%d.bin' % at))
        with open(to[-1], 'wb') as f:
            f.write(name_id(to_name, site.homes[via_account][0] if via_account else 0))
    body = os.path.join(site.home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(b'Between two servers.\r' * 30)
    lines = compose('m', subject.replace(' ', '_'), to, body, os.path.getsize(body))
    # The create names the message (23 characters); the whole subject is written after it.
    lines.insert(1, 'call 9 w0=$m w2=9 s6=%s expect 0' % subject.replace(' ', '_'))
    script(site.server, site.home, 'send.tw', ['login %s %s expect 0' % (user, password)] + lines +
           ['logout expect 0', 'closed'])


# Messages a sending session sends before it waits for their delivery (the server's queue
# holds 100).
BATCH = 50


def send_many(site, sender, to_name, via_account, count, size, tag, password):
    """sender (password pw) at site sends count messages of size bytes, named tag_0 on, to
    to_name through via_account's mailbox (whose password is given), in batches of BATCH, each
    delivered (listed in that mailbox) before the next goes, so the server's queue never fills."""
    to = os.path.join(site.home, 'to-%s.bin' % tag)
    with open(to, 'wb') as f:
        f.write(name_id(to_name, site.homes[via_account][0]))
    body = os.path.join(site.home, 'body-%d.bin' % size)
    with open(body, 'wb') as f:
        f.write((b'Carried between two servers. ' * (size // 29 + 1))[:size])
    for first in range(0, count, BATCH):
        lines = ['login %s pw expect 0' % sender]
        for n in range(first, min(count, first + BATCH)):
            lines += compose('m', '%s_%d' % (tag, n), [to], body, size)
        script(site.server, site.home, 'send-%s.tw' % tag, lines + ['logout expect 0', 'closed'])
        wait_listed(site, via_account, password, tag, min(count, first + BATCH))


def listed(site, user, password, tag):
    """The names of the items of user's mailbox that start with tag."""
    path = os.path.join(site.home, 'list-%s.bin' % user)
    if os.path.exists(path):
        os.remove(path)
    script(site.server, site.home, 'list.tw', ['login %s %s expect 0' % (user, password)] + list_box(path) +
           ['logout expect 0', 'closed'])
    return [name for _, name, _ in items(path) if name.startswith(tag)]


def wait_listed(site, user, password, tag, count, between=None):
    """Waits until user's mailbox lists count items of tag, at most LIMIT seconds; between runs
    between the listings."""
    deadline = time.monotonic() + LIMIT
    while len(listed(site, user, password, tag)) < count:
        assert time.monotonic() < deadline, 'waited for %d items of %s at %s' % (count, tag, site.name)
        if between:
            between()


# What a gateway run must never log: a partner's packet or data the run cannot place.
NOISE = ('Packet not handled', 'ObjID of ObjData not found')


def quiet(*sites):
    """Asserts that no site's console holds a line of NOISE."""
    for site in sites:
        said = site.server.text()
        for line in NOISE:
            assert line not in said, (site.name, line, said[-3000:])


def main():
    base = os.path.join(SCRATCH, 'two-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    # A knows a route to a third site, which it loads from its directory at start.
    a = Site(base, 'A', 111, [('alice', 'al1ce'), ('toB', 'pwb')], ['ADD Route FarSite 333 2'])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('toA', 'pwa')])
    to_a, to_b = b.settings(a, 'toB', 'pwb'), a.settings(b, 'toA', 'pwa')
    try:
        a.start()
        b.start()
        # A user may not make a document of the gateway form: it is the administrator's.
        write_form(a, 'alice', 'al1ce', 'Sneaky', definition('Sneaky', 'alice', to_b), refused='1030')
        # Each administrator defines the gateway to the other site.
        write_form(a, 'ADMIN', a.admin, 'SiteB', definition('SiteB', 'toB', to_b))
        write_form(b, 'ADMIN', b.admin, 'SiteA', definition('SiteA', 'toA', to_a))
        for site, gateway in ((a, 'SiteB'), (b, 'SiteA')):
            listed = site.server.command('CMD 10237', 'routes')
            assert '1 Gateways' in listed and gateway + ' ' in listed and 'Sneaky' not in listed, listed
        assert re.search(r'FarSite +333 +2 ', a.server.expect('\n> ')), a.server.text()[-2000:]

        send(a, 'alice', 'al1ce', ['bob,SiteB'], 'toB', SUBJECTS['A'])
        send(b, 'bob', 'b0b', ['alice', 'toB'], 'toA', SUBJECTS['B'])
        send(a, 'alice', 'al1ce', ['nobody', 'bob,Nowhere'], 'toB', 'Lost')
        ran = b.replicate('SiteA')
        assert 'Error' not in ran, ran
        # B calling in while mail for B waits at A takes A's run along: mail goes both ways.
        a.server.expect('Gateway SiteB start (TwoWay)')
        settle(a, b)
        # Whatever is still waiting (B's notice may have come after A's run had passed) goes.
        a.replicate('SiteB')
        settle(a, b)
        # The whole subject arrives, though an item's name holds only its first 29 characters.
        for site, user, password, sender in ((b, 'bob', 'b0b', 'A'), (a, 'alice', 'al1ce', 'B')):
            got, _ = site.read(user, password, SUBJECTS[sender][:SUBJECT_IN_ITEM])
            assert got == SUBJECTS[sender], (got, site.server.text()[-3000:])
        # The names B could not deliver come back to alice in one notice, through both gateways.
        subject, body = a.read('alice', 'al1ce', 'NDN: ')
        assert subject == 'NDN: Lost', subject
        assert 'nobody: 2008' in body and 'bob,Nowhere: 2011 ' + NO_ROUTE in body, body
        # bob's copy for toB went to A's gateway mailbox: a run of B took it, found that A had it
        # from B's own site and gave B's administrator the names it was going to.
        b.replicate('SiteA')
        settle(a, b)
        said = users_e2e.unwrap(b.server.text().replace('\r\n', '\n'))
        loops = said.count('Remote message received with this Site ID (Possible Gateway loop)')
        assert loops == 1 and 'Mail loop' not in said, said[-3000:]
        subject, body = b.read('ADMIN', b.admin, 'NDN: ')
        assert subject == 'NDN: ' + SUBJECTS['B'], subject
        assert body.startswith('Message received with same SiteID as this site.') and '\rtoB X. toB\r' in body, repr(body)
        # Each message was taken from the partner: a further run carries nothing more.
        ran = b.replicate('SiteA')
        assert 'GW: ' not in ran and 'Mail loop' not in ran, ran
        settle(a, b)
        ran = a.replicate('SiteB')
        assert 'GW: ' not in ran, ran
        settle(a, b)
        # Redefined with a demand threshold of one message, A's gateway starts by itself as soon
        # as mail is delivered into its account's mailbox.
        # (A new form of the name of a gateway that exists is refused: the new definition's form
        # has a name of its own, its fields name the gateway.)
        write_form(a, 'ADMIN', a.admin, 'SiteBDemand', {**definition('SiteB', 'toB', to_b), 1409: number_field(1)})
        send(a, 'alice', 'al1ce', ['bob'], 'toB', 'Demand')
        a.server.expect('Gateway SiteB start (Demand)')
        ran = a.server.expect('Gateway SiteB completed.')
        assert 'Error' not in ran, ran
        settle(a, b)
        b.replicate('SiteA')  # B takes that message too
        settle(a, b)
        # Runs both ways, two-way runs among them, left no line in either log that a packet or
        # data of the partner's had no place.
        quiet(a, b)
        # Restarted, both servers know their gateways as last defined: A's still starts on
        # demand, and B's carries the message it brought about.
        for site in (a, b):
            site.start()
        for site, gateway in ((a, 'SiteB'), (b, 'SiteA')):
            listed = site.server.command('CMD 10237', 'routes')
            assert '1 Gateways' in listed and gateway + ' ' in listed, listed
        send(a, 'alice', 'al1ce', ['bob'], 'toB', 'After the restart')
        a.server.expect('Gateway SiteB start (Demand)')
        settle(a, b)
        b.replicate('SiteA')
        settle(a, b)
        got, _ = b.read('bob', 'b0b', 'After the restart')
        assert got == 'After the restart', got
        quiet(a, b)
    finally:
        for site in (a, b):
            site.stop()
    # What the stopped servers left: the carried message once beside the user's own, and nothing
    # waiting for the partner any more.
    for site, user, sender in ((b, 'bob', 'A'), (a, 'alice', 'B')):
        got = [name for name, _ in mailbox(site.homes[user][1])]
        assert sum(name.startswith(SUBJECTS[sender][:SUBJECT_IN_ITEM]) for name in got) == 1, (site.name, got)
        left = site.waiting('to' + ('A' if site is b else 'B'))
        assert left == [], (site.name, left)
    shutil.rmtree(base, ignore_errors=True)
    print('two servers e2e: OK')


if __name__ == '__main__':
    main()
