"""A personal server registers with a main server and follows it.

  personal_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Two fresh post offices on loopback: M, the main server, where pat has an account and alice
writes to pat; P, the personal server, whose settings document reaches M as pat. P's
administrator writes the registration form (form 90: pat's name, the settings document, the
user id and password) and closes it: P now has the personal user "_TW_Personal" with pat's
name and password, the gateway's mailbox account "_OY_SUH" and the remote-access gateway
"_TW_PRAGate" (connection type "Doc"), whose first run logs in to M as pat at once and takes
M's site id and site name ("SiteM") for the gateway, and pat's identity at M (request 7 of ObjID
-3), whose names the personal user takes; a second registration fails, as the account
is there already. The personal user, an administrator but not the full one, asks for the system
profile (request 46) and gets the remote-access configuration instead (form 89, unasked): the
settings document, registered, and the main server's site id; the demand threshold changed in it
and the form closed, the configuration is applied and kept, and the form shows it when asked again. A message alice sends to pat at M is
taken by P's next run and lands in the personal user's mailbox at P. M's administrator
defines the gateway back to P (account pat, logging in to P as "_OY_SUH"): what the personal
user sends to alice through "_OY_SUH" at P is taken by M's run and reaches alice at M. P is
stopped politely, which ends as soon as the gateway's last run has completed, and started
again: the gateway's definition and the configuration, kept in P's gateways' folder, come back,
the gateway runs at start and mail goes both ways as before; a message the personal user
writes goes with P's own run, whose call takes M's run back to P along. Each message reaches
the personal user once, however many runs there were: a run confirms what it took by marking it
read at M, where it stays, and M does not offer it again.
"""
import os
import re
import select
import shutil
import signal
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import LIMIT, name_id  # noqa: E402
from gateway_e2e import mail_homes, script  # noqa: E402
from two_servers_e2e import SCRATCH, Site, definition, number_field, send, settle, text_field  # noqa: E402
from two_servers_e2e import write_form  # noqa: E402
from objects_e2e import form_fields  # noqa: E402  (on the path through two_servers_e2e)

FORM_REGISTRATION = 90
READ = 0x100  # an item's flag once its reader marked it read
USER_NAME = 'Pat Q Person'
# pat's names at M (first name, initial, last name), and the name the personal user has at P
# once the remote-access run took pat's identity at M (the name M knows pat by first).
MAIN_NAMES = ('Pat', 'R', 'Persson')
TAKEN_NAME = 'pat R Persson'
PERSONAL, GATE_LOGIN, GATEWAY = '_TW_Personal', '_OY_SUH', '_TW_PRAGate'
# At its first login the remote-access gateway takes the main server's site name.
HOST_GATEWAY = 'SiteM'
FORM_CONFIG = 89
# Fields of the configuration form: the settings document, the demand threshold, registered, the
# main server's site id.
SETTINGS, DEMAND, REGISTERED, HOST_ID = 1461, 1464, 1472, 1474


def registration(settings, user, password):
    return {1000: text_field(USER_NAME), 1001: text_field(settings), 1452: text_field(user),
            1453: text_field(password)}


def personal_names(site):
    """The personal user's first name, initials and last name as batch "LIST" at the site lists
    them."""
    script = os.path.join(site.home, 'names.txt')
    with open(script, 'w') as f:
        f.write('LIST\n')
    out = site.server.command('BATCH ' + script, 'Batch Admin: Done.')
    m = re.search(r'ADD network "%s" "([^"]*)" "([^"]*)" "([^"]*)"' % PERSONAL, out)
    assert m, out
    return m.group(3), m.group(2), m.group(1)


def open_config(site, path, changes=()):
    """The personal user asks for the system profile and gets the configuration form, whose
    fields are collected into path; changes (field id, wire value) are written into it before it
    is closed."""
    if os.path.exists(path):
        os.remove(path)
    lines = ['login %s pat1 expect 0' % PERSONAL, 'post 46', 'await 60 w10=%d save F 4' % FORM_CONFIG,
             'collect $F %s' % path]
    for number, value in changes:
        value_path = os.path.join(site.home, 'config-%d.bin' % number)
        with open(value_path, 'wb') as f:
            f.write(value)
        lines.append('call 9 w0=$F w2=%d w8=%d f10=%s:0:%d expect 0' % (number, len(value), value_path, len(value)))
    script(site.server, site.home, 'config.tw', lines + ['call 12 w0=$F expect 0', 'logout expect 0', 'closed'])
    return form_fields(path)


def wait_homes(site, user):
    """The site's homes once the directory holds user, at most LIMIT seconds."""
    deadline = time.monotonic() + LIMIT
    while True:
        homes = mail_homes(site.po)
        if user in homes:
            return homes
        assert time.monotonic() < deadline, 'the directory of %s never held %s' % (site.name, user)
        time.sleep(0.05)


def stop_personal(site):
    """Stops the personal server: a polite shutdown starts the gateway's last run, and the server
    ends once that run has completed (the 60 seconds it may wait at most are never needed while
    the main server answers)."""
    server = site.server
    os.write(server.fd, b'QUIT\r')
    server.expect('Polite Shutdown Requested')
    server.expect('Gateway %s start (Forced)' % HOST_GATEWAY)
    ran = server.expect('Gateway %s completed.' % HOST_GATEWAY)
    assert 'Error' not in ran, ran
    deadline = time.monotonic() + LIMIT
    while True:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([server.fd], [], [], max(left, 0))
        if not ready:
            os.kill(server.pid, signal.SIGKILL)
            raise AssertionError('the personal server did not end after its last gateway run')
        try:
            chunk = os.read(server.fd, 65536)
        except OSError:
            chunk = b''
        if not chunk:
            break
        server.out += chunk
    _, status = os.waitpid(server.pid, 0)
    os.close(server.fd)
    site.server = None
    code = os.waitstatus_to_exitcode(status)
    assert code == 0, 'the personal server ended with %d:\n%s' % (code, server.out[-4000:].decode('latin-1'))


def main():
    base = os.path.join(SCRATCH, 'personal-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    m = Site(base, 'M', 111, [('alice', 'al1ce')],
             ['ADD network "pat" "%s" "%s" "%s" "" "pat1" "" "" ""' % (MAIN_NAMES[2], MAIN_NAMES[1], MAIN_NAMES[0])])
    p = Site(base, 'P', 222, [('someone', 'some1')])
    to_m = p.settings(m, 'pat', 'pat1')
    try:
        m.start()
        p.start()
        # The registration defines the remote-access gateway, which runs at once and logs in to
        # M as pat: a gateway login naming platform 8.
        write_form(p, 'ADMIN', p.admin, 'Register', registration(to_m, 'pat', 'pat1'),
                   form=FORM_REGISTRATION)
        p.server.expect('Gateway %s start' % GATEWAY)
        ran = p.server.expect('Gateway %s completed.' % HOST_GATEWAY)
        assert 'Error' not in ran and 'Could not rename' not in ran, ran
        # The run asked M for pat's identity: the personal user takes the names M knows pat by
        # (pat's name there, initial and last name) in place of those registered.
        assert personal_names(p) == tuple(TAKEN_NAME.split()), personal_names(p)
        listed = p.server.command('CMD 10237', 'routes')
        assert '1 Gateways' in listed and HOST_GATEWAY in listed and GATEWAY not in listed and 'Doc' in listed, listed
        # The system profile the personal user asks for is the remote-access configuration.
        shown = open_config(p, os.path.join(p.home, 'config1.bin'), [(DEMAND, number_field(5))])
        assert shown[SETTINGS] == (0, text_field(to_m)[2:]), shown.get(SETTINGS)
        assert shown[REGISTERED] == (6, struct.pack('>h', 1)), shown.get(REGISTERED)
        assert shown[HOST_ID] == (14, struct.pack('>I', 111)), shown.get(HOST_ID)
        assert shown[DEMAND] == (6, struct.pack('>h', 0)), shown.get(DEMAND)
        again = open_config(p, os.path.join(p.home, 'config2.bin'))
        assert again[DEMAND] == (6, struct.pack('>h', 5)), again.get(DEMAND)
        assert 'PRA: Read configuration' not in p.server.text(), p.server.text()[-3000:]
        # A second registration finds the personal account there and fails.
        write_form(p, 'ADMIN', p.admin, 'Again', registration(to_m, 'pat', 'pat1'), form=FORM_REGISTRATION,
                   expect=None)
        p.server.expect('TW Personal Setup failed')
        # A user's own registration form registers nothing.
        write_form(p, 'someone', 'some1', 'Sneaky', registration(to_m, 'pat', 'pat1'), form=FORM_REGISTRATION,
                   expect=None)
        p.server.expect('Register PRA')

        # alice writes to pat at M; P's next run brings it to the personal user.
        send(m, 'alice', 'al1ce', [TAKEN_NAME], 'pat', 'To pat at home')
        ran = p.replicate(HOST_GATEWAY)
        assert 'Error' not in ran, ran
        settle(m, p)
        got, body = p.read(PERSONAL, 'pat1', 'To pat at home')
        assert got == 'To pat at home' and 'Between two servers.' in body, (got, body)

        # M's administrator defines the gateway back to the personal server: its runs log in to
        # P as the gateway login and take what waits in its mailbox there.
        to_p = m.settings(p, GATE_LOGIN, 'pat1')
        write_form(m, 'ADMIN', m.admin, 'PatHome', definition('PatHome', 'pat', to_p))
        p.homes = wait_homes(p, GATE_LOGIN)
        send(p, PERSONAL, 'pat1', ['alice'], GATE_LOGIN, 'From pat at home')
        ran = m.replicate('PatHome')
        assert 'Error' not in ran, ran
        settle(m, p)
        got, _ = m.read('alice', 'al1ce', 'From pat at home')
        assert got == 'From pat at home', got
        # Restarted, the personal server reads its gateway's definition and its configuration
        # back from its gateways' folder: the gateway runs at start and mail still flows.
        stop_personal(p)
        p.start()
        p.server.expect('Gateway %s completed.' % HOST_GATEWAY)
        started = p.server.text()
        assert 'Gateway %s start' % HOST_GATEWAY in started, started
        assert 'Gateway Error' not in started and 'could not be started' not in started, started
        listed = p.server.command('CMD 10237', 'routes')
        assert '1 Gateways' in listed and HOST_GATEWAY in listed and 'Doc' in listed, listed
        send(m, 'alice', 'al1ce', [TAKEN_NAME], 'pat', 'After the restart')
        ran = p.replicate(HOST_GATEWAY)
        assert 'Error' not in ran, ran
        settle(m, p)
        got, _ = p.read(PERSONAL, 'pat1', 'After the restart')
        assert got == 'After the restart', got
        # What the personal user writes to alice goes with P's own run: its call takes M's run
        # back to P along, though nothing waits for P at M.
        send(p, PERSONAL, 'pat1', ['alice'], GATE_LOGIN, 'Back from home')
        ran = p.replicate(HOST_GATEWAY)
        assert 'Error' not in ran, ran
        m.server.expect('Gateway PatHome start (TwoWay)')
        settle(m, p)
        got, _ = m.read('alice', 'al1ce', 'Back from home')
        assert got == 'Back from home', got
        # P stops first (M still answers its last run).
        stop_personal(p)
        # However many runs there were, each message reached the personal user once: what a run
        # took stays with pat at M, marked read, and is not offered again.
        names = [name for name, _ in p.waiting(PERSONAL)]
        assert names.count('To pat at home') == 1 and names.count('After the restart') == 1, names
        m.stop()
        kept = m.waiting('pat')
        assert [name for name, _ in kept] == ['To pat at home', 'After the restart'], kept
        assert all(flags & READ for _, flags in kept), kept
    finally:
        for site in (p, m):
            if site.server:
                site.server.quit()
    shutil.rmtree(base, ignore_errors=True)
    print('personal e2e: OK')


if __name__ == '__main__':
    main()
